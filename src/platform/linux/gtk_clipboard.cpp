// The clipboard through GTK: the selection is owned by GTK's own clipboard window, not by any of
// ours, so it stays served after the window that asked has closed. Requests are answered on the
// main thread from the offer kept with the selection; the PNG is asked of the offer's request
// then, never while claiming.
#include <gtk/gtk.h>

#include <chrono>
#include <cstddef>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "platform/clipboard.h"

namespace tr::platform {

namespace {

constexpr const char* kTarget = "tessarune_lib::clipboard";
constexpr guint kPngInfo = 1;
constexpr guint kPixbufInfo = 2;
constexpr auto kMainThreadWait = std::chrono::seconds(5);

struct ImageOffer {
  std::shared_ptr<const RgbaImage> image;
  PngRequest png;
};

using OfferHold = std::shared_ptr<const ImageOffer>;

struct TargetListUnref {
  void operator()(GtkTargetList* list) const { gtk_target_list_unref(list); }
};
using TargetList = std::unique_ptr<GtkTargetList, TargetListUnref>;

struct TargetTable {
  GtkTargetEntry* entries = nullptr;
  gint count = 0;
  TargetTable() = default;
  TargetTable(const TargetTable&) = delete;
  TargetTable& operator=(const TargetTable&) = delete;
  ~TargetTable() { gtk_target_table_free(entries, count); }
};

struct PixelsHold {
  std::shared_ptr<const RgbaImage> image;
};

void release_pixels(guchar*, gpointer data) { delete static_cast<PixelsHold*>(data); }

void serve_image(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  try {
    const ImageOffer* offer = static_cast<const OfferHold*>(data)->get();
    if (info == kPngInfo) {
      const auto png = offer->png();
      if (!png || png->size() > static_cast<std::size_t>(std::numeric_limits<gint>::max())) {
        log::warn(kTarget, "could not hand out the picture: its PNG could not be made");
        return;  // the program asking is told that there is nothing
      }
      gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8, png->data(),
                             static_cast<gint>(png->size()));
      return;
    }
    // The pixbuf borrows the shared pixels; GTK encodes it into the format asked for.
    const RgbaImage& image = *offer->image;
    auto hold = std::make_unique<PixelsHold>(PixelsHold{offer->image});
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
        image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width * 4u), release_pixels,
        hold.get());
    if (!pixbuf) return;
    hold.release();  // the pixbuf's destroy function owns it now
    gtk_selection_data_set_pixbuf(selection, pixbuf);
    g_object_unref(pixbuf);
  } catch (const std::exception& e) {
    log::warn(kTarget, "could not hand out the picture: {}", e.what());
  } catch (...) {
    log::warn(kTarget, "could not hand out the picture");
  }
}

void forget_image(GtkClipboard*, gpointer data) { delete static_cast<OfferHold*>(data); }

void serve_text(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
  const auto* text = static_cast<const std::string*>(data);
  gtk_selection_data_set_text(selection, text->c_str(), static_cast<gint>(text->size()));
}

void forget_text(GtkClipboard*, gpointer data) { delete static_cast<std::string*>(data); }

GtkClipboard* system_clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  return display ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD) : nullptr;
}

ClipboardFailure failure(bool busy, std::string detail) { return ClipboardFailure{busy, std::move(detail)}; }

// Runs the work on the main thread and waits for its answer.
template <class Work>
ClipboardStatus on_main_thread(shell::App& app, Work work) {
  if (app.is_main_thread()) return work();
  auto promise = std::make_shared<std::promise<ClipboardStatus>>();
  auto answer = promise->get_future();
  auto shared_work = std::make_shared<Work>(std::move(work));
  const bool posted = app.post_main([promise, shared_work] {
    try {
      promise->set_value((*shared_work)());
    } catch (...) {
      promise->set_value(tl::unexpected(failure(false, "the clipboard request failed inside")));
    }
  });
  if (!posted) return tl::unexpected(failure(false, "the program is closing"));
  if (answer.wait_for(kMainThreadWait) != std::future_status::ready)
    return tl::unexpected(failure(false, "the main thread did not answer in time"));
  try {
    return answer.get();
  } catch (...) {
    return tl::unexpected(failure(false, "the program is closing"));
  }
}

}  // namespace

ClipboardStatus set_clipboard_image(shell::App& app, std::shared_ptr<const RgbaImage> image,
                                    PngRequest png) {
  constexpr auto kIntMax = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
  const bool fits = image && png && image->width != 0 && image->height != 0 &&
                    image->pixels.size() == std::uint64_t{image->width} * image->height * 4u &&
                    std::uint64_t{image->width} * 4u <= kIntMax && image->height <= kIntMax;
  if (!fits) return tl::unexpected(failure(false, "the picture's size does not match its pixels"));
  auto offer = std::make_shared<const ImageOffer>(ImageOffer{std::move(image), std::move(png)});
  return on_main_thread(app, [offer]() -> ClipboardStatus {
    GtkClipboard* clipboard = system_clipboard();
    if (!clipboard) return tl::unexpected(failure(false, "there is no display to hold the clipboard"));

    // "image/png" from the offer's request first, then every other format GTK can make of a pixbuf.
    GdkAtom png_atom = gdk_atom_intern_static_string("image/png");
    TargetList derived(gtk_target_list_new(nullptr, 0));
    gtk_target_list_add_image_targets(derived.get(), kPixbufInfo, TRUE);
    TargetTable table;
    table.entries = gtk_target_table_new_from_list(derived.get(), &table.count);
    std::vector<GtkTargetEntry> targets;
    targets.push_back(GtkTargetEntry{const_cast<gchar*>("image/png"), 0, kPngInfo});
    for (gint i = 0; i < table.count; ++i)
      if (gdk_atom_intern(table.entries[i].target, FALSE) != png_atom) targets.push_back(table.entries[i]);

    // GTK owns the hold from here until another owner takes the clipboard (forget_image).
    auto kept = std::make_unique<OfferHold>(offer);
    if (!gtk_clipboard_set_with_data(clipboard, targets.data(), static_cast<guint>(targets.size()),
                                     serve_image, forget_image, kept.get()))
      return tl::unexpected(failure(true, "another program holds the clipboard"));
    kept.release();
    // A clipboard manager keeps the PNG alone once we exit (asked for then like any request, so
    // it waits for the bytes): the other formats derive from it.
    gtk_clipboard_set_can_store(clipboard, targets.data(), 1);
    return {};
  });
}

ClipboardStatus set_clipboard_text(shell::App& app, const std::string& text) {
  auto copy = std::make_shared<std::string>(text);
  return on_main_thread(app, [copy]() -> ClipboardStatus {
    GtkClipboard* clipboard = system_clipboard();
    if (!clipboard) return tl::unexpected(failure(false, "there is no display to hold the clipboard"));
    TargetList list(gtk_target_list_new(nullptr, 0));
    gtk_target_list_add_text_targets(list.get(), 0);
    TargetTable table;
    table.entries = gtk_target_table_new_from_list(list.get(), &table.count);
    auto kept = std::make_unique<std::string>(*copy);
    if (!gtk_clipboard_set_with_data(clipboard, table.entries, static_cast<guint>(table.count),
                                     serve_text, forget_text, kept.get()))
      return tl::unexpected(failure(true, "another program holds the clipboard"));
    kept.release();
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    return {};
  });
}

}  // namespace tr::platform
