// The page's later parts plug in here: selection tools and modes, drawing
// tools, the toolbar with its popovers, and the hosted panels. The lifecycle,
// the keyboard handler and the key hints ask these functions; until a part
// is built its entries keep the defaults below (nothing there, nothing done).
export function default_features() {
  return {
    // Drawings and text.
    has_drawings: () => false,
    clear_drawings: () => {},
    selected_drawing: () => null,
    deselect_drawing: () => {},
    delete_selected_drawing: () => {},
    duplicate_selected_drawing: () => {},
    nudge_drawing: () => {}, // (dx, dy)
    end_nudge: () => {},
    clear_all_drawings: () => {},
    undo: () => {},
    redo: () => {},
    editing_text: () => false,
    commit_text: () => {},
    end_text_editing: () => {},
    // (region) -> {bytes, width, height}: the selection with its drawings.
    flatten: null,
    choose_tool: () => {}, // (letter)
    pick_swatch: () => {}, // (n)
    step_width: () => {}, // (+1 or -1)
    width_control_on: () => false,
    tool_of: () => null, // the chosen tool's name
    // Popovers and panels. Each closer closes its popover, gives the focus
    // back to its button and answers true, or answers false when it was shut.
    escape_closers: [],
    close_popovers: () => {},
    in_popover: () => false, // (element)
    on_toolbar_grip: () => false, // (element)
    ask_has_focus: () => false,
    close_ask: () => {},
    send_open: () => false,
    send_key: () => false, // (event) -> consumed
    toggle_send: () => {},
    reset_send: () => {},
    toggle_keys_card: () => {},
    toggle_save_as: () => {},
    save: () => {},
    print: () => {},
    copy_text: () => {},
    ask: () => {},
    auto_redact: () => {},
    // The running text job of this capture (a promise), or null.
    text_job: () => null,
    // Whether text recognition is there: Copy text and Auto-redact show only then.
    text_recognition: () => false,
    loupe_shown: () => false,
    copy_loupe_colour: () => {},
    open_size_panel: () => {},
    modes_tucked: () => false,
    toggle_modes: () => {},
    next_mode: () => {},
    start_scroll_or_burst: () => {},
    copied_feedback: () => {},
    // The toolbar's rectangle in CSS pixels while it shows, else null.
    toolbar_rect: () => null,
    // The mode bar's rectangle in CSS pixels while it shows, else null.
    modebar_rect: () => null,
    // The toolbar places itself again; page.refresh() calls it before the
    // key hints are placed.
    layout: () => {},
    // (hex) A colour picked from the picture becomes the custom colour.
    use_picked_colour: () => {},
    // Hooks of the lifecycle.
    apply_capture: () => {}, // (PendingCapture): layouts, colours
    after_frame: () => {}, // (captureId): the window list
    on_reset: () => {},
    draw: () => {}, // (context, state): drawings over the selection
  };
}
