// The Output and Toolbar sections of the settings page in a real engine, and
// the rules they stand on (file sizes, colours, toolbar layouts).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { page_session } from './support.mjs';
import { open_settings, patches, settings_record, settled, wait_for_calls } from './settings-support.mjs';

let page;
const pages = page_session(() => page);

const open = async (options) => (page = await open_settings(pages.open, options));
const calls_of = (cmd) => page.evaluate((c) => fake_bridge.calls.filter((x) => x.cmd === c).length, cmd);
const note_of = (title) => page.locator('.row', { has: page.locator('.row-title', { hasText: title }) }).locator('.note').innerText();
const size_list = () => page.getByRole('combobox', { name: 'Max file size', exact: true });
const size_field = () => page.getByRole('spinbutton', { name: 'Max file size in KB' });

async function type_size(value) {
  await size_field().fill(value);
  await size_field().press('Enter');
  await size_field().blur();
  await settled(page);
}

test('the size limit: off, presets by their labels, and a custom value held to 10..10000 KB', async () => {
  await open({ hash: 'output', record: settings_record({ maxFileSize: 300, saveFormat: 'jpeg' }) });
  await page.waitForSelector('ts-max-size select');
  const options = await size_list().locator('option').evaluateAll((all) => all.map((o) => [o.value, o.textContent, o.hasAttribute('data-no-translate')]));
  assert.deepEqual(options, [['off', 'Off', false], ['20', '20 KB', true], ['50', '50 KB', true], ['100', '100 KB', true],
    ['200', '200 KB', true], ['500', '500 KB', true], ['1000', '1 MB', true], ['custom', 'Custom…', false]]);
  // 300 is no preset: Custom… with the number in the field.
  assert.equal(await size_list().inputValue(), 'custom');
  assert.equal(await size_field().inputValue(), '300');
  assert.equal((await note_of('Max file size')).replace(/\s+/g, ' '), 'Lowers quality, then shrinks the image, to fit. Copying isn’t affected.');

  for (const [typed, sent] of [['5', 10], ['25000', 10000], ['1234.6', 1235]]) {
    await type_size(typed);
    assert.equal(await size_field().inputValue(), String(sent), typed);
    assert.deepEqual((await patches(page)).at(-1), { maxFileSize: sent }, typed);
  }
  const count = await calls_of('update_settings');
  for (const typed of ['0', '', '-4']) {
    await type_size(typed);
    assert.equal(await size_field().inputValue(), '1235', `${typed} puts the stored value back`);
  }
  assert.equal(await calls_of('update_settings'), count, 'nothing is sent for an entry that does not read');

  await size_list().selectOption('1000');
  await page.waitForFunction(() => settings_page.settings.maxFileSize === 1000);
  assert.equal(await size_field().count(), 0);
  await size_list().selectOption('off');
  await page.waitForFunction(() => settings_page.settings.maxFileSize === null);
  assert.equal(await note_of('Max file size'), 'Off: files are as big as the format and compression make them.');

  // Custom… only shows the field; nothing is sent until a number is typed.
  const before = await calls_of('update_settings');
  await size_list().selectOption('custom');
  await settled(page);
  assert.equal(await size_field().inputValue(), '');
  assert.equal(await calls_of('update_settings'), before);
});

test('format and compression notes follow the choices', async () => {
  await open({ hash: 'output' });
  const cases = [
    ['png', 'Low', 'Sharp and lossless. Best for screenshots. Copying is always PNG.', 'Fastest save, larger files. Lossless.'],
    ['jpeg', 'High', 'Smallest files; text edges soften a little. Copying is always PNG.', 'Smallest files; fine detail softens.'],
    ['webp', 'Medium', 'Lossless and smaller than PNG; some older apps can’t open it. Copying is always PNG.', 'WebP is always lossless; this changes nothing for it.'],
    ['pdf', 'High', 'One page at on-screen size, for documents and printing. Copying is always PNG.', 'Smallest files, a moment slower to save. Still lossless: nothing in the image changes.'],
  ];
  for (const [format, level, format_note, level_note] of cases) {
    await page.getByRole('radiogroup', { name: 'File format' }).locator('label', { hasText: format === 'webp' ? 'WebP' : format.toUpperCase() }).click();
    await page.getByRole('radiogroup', { name: 'Compression' }).locator('label', { hasText: level }).click();
    await page.waitForFunction(([f, l]) => settings_page.settings.saveFormat === f && settings_page.settings.compression === l, [format, level.toLowerCase()]);
    assert.equal((await note_of('File format')).replace(/\s+/g, ' '), format_note);
    assert.equal(await note_of('Compression'), level_note);
  }
});

test('the save folder: Open, and Change… showing the chosen folder or the refusal under its row', async () => {
  await open({ hash: 'output', answers: { choose_save_folder: '~/Shots' } });
  assert.equal(await page.locator('.path').innerText(), '~/Pictures/Tessarune');
  await page.getByRole('button', { name: 'Open' }).click();
  await wait_for_calls(page, 'open_save_folder');
  await page.getByRole('button', { name: 'Change…' }).click();
  await page.waitForFunction(() => document.querySelector('.path').textContent === '~/Shots');

  await page.evaluate(() => fake_bridge.on('choose_save_folder', () => {
    throw "Tessarune can't save to /proc: Permission denied. Pick another folder.";
  }));
  await page.getByRole('button', { name: 'Change…' }).click();
  await page.waitForSelector('p.fail');
  assert.equal(await page.locator('p.fail').innerText(), "Tessarune can't save to /proc: Permission denied. Pick another folder.");
  assert.equal(await page.evaluate(() => document.querySelector('p.fail').previousElementSibling.classList.contains('folder-row')), true);
  assert.equal(await page.locator('.path').innerText(), '~/Shots');
  // A cancelled picker changes nothing, and the line of the earlier failure goes.
  await page.evaluate(() => fake_bridge.on('choose_save_folder', () => null));
  await page.getByRole('button', { name: 'Change…' }).click();
  await page.waitForFunction(() => !document.querySelector('p.fail'));
  assert.equal(await page.locator('.path').innerText(), '~/Shots');
});

test('toolbar presets: Custom starts from what is shown; picks build the canonical order', async () => {
  await open({ hash: 'toolbar', record: settings_record({ toolbar: { preset: 'minimal', items: [] } }) });
  await page.waitForSelector('ts-toolbar-section');
  assert.equal(await page.getByRole('img', { name: 'Preview: 10 buttons, then Copy and Close' }).count(), 1);
  assert.equal(await page.getByRole('img', { name: 'Preview: 5 modes' }).count(), 1);
  assert.equal(await page.locator('.row', { hasText: 'The tools under a selection' }).locator('.note').innerText(),
    'The tools under a selection. 6 drawing tools, colours, undo, save and Share as link. Copy and close are always there.');
  assert.equal(await page.locator('.row', { hasText: 'The modes at the top of the screen' }).locator('.note').innerText(),
    'The modes at the top of the screen. Everything, as it comes.');

  await page.getByRole('radiogroup', { name: 'Toolbar' }).locator('label', { hasText: 'Custom' }).click();
  await page.waitForFunction(() => settings_page.settings.toolbar.preset === 'custom');
  assert.deepEqual((await patches(page)).at(-1), { toolbar: { preset: 'custom',
    items: ['arrow', 'rect', 'pen', 'text', 'highlighter', 'blur', 'colors', 'undo', 'save', 'link'] } });
  const ticked = await page.locator('fieldset.picks input:checked').evaluateAll((all) => all.map((i) => i.nextElementSibling.textContent));
  assert.deepEqual(ticked, ['Arrow', 'Rectangle', 'Pen', 'Text', 'Highlighter', 'Blur', 'Colours', 'Undo', 'Save', 'Share as link']);

  await page.getByRole('checkbox', { name: 'Numbered steps' }).click();
  await page.waitForFunction(() => settings_page.settings.toolbar.items.includes('step'));
  assert.deepEqual((await patches(page)).at(-1).toolbar.items,
    ['arrow', 'rect', 'pen', 'text', 'highlighter', 'blur', 'step', 'colors', 'undo', 'save', 'link']);
  await page.getByRole('checkbox', { name: 'Arrow' }).click();
  await page.waitForFunction(() => !settings_page.settings.toolbar.items.includes('arrow'));
  assert.equal(await page.getByRole('img', { name: 'Preview: 10 buttons, then Copy and Close' }).count(), 1);

  // A refused pick goes back; the picks are no row, so the sentence goes to the banner.
  await page.evaluate(() => { backend.refuse = 'no'; });
  await page.getByRole('checkbox', { name: 'Redo' }).click();
  await page.waitForSelector('.banner');
  assert.equal(await page.getByRole('checkbox', { name: 'Redo' }).isChecked(), false);

  // Back to Power keeps the stored items; the mode bar's region pick is fixed.
  await page.evaluate(() => { backend.refuse = null; });
  await page.getByRole('radiogroup', { name: 'Mode bar' }).locator('label', { hasText: 'Custom' }).click();
  await page.waitForFunction(() => settings_page.settings.modebar.preset === 'custom');
  const region = page.locator('fieldset.picks', { hasText: 'Modes' }).getByRole('checkbox', { name: 'Region' });
  assert.deepEqual([await region.isChecked(), await region.isDisabled()], [true, true]);
  await page.getByRole('radiogroup', { name: 'Toolbar' }).locator('label', { hasText: 'Power' }).click();
  await page.waitForFunction(() => settings_page.settings.toolbar.preset === 'power');
  assert.deepEqual((await patches(page)).at(-1).toolbar.items,
    ['rect', 'pen', 'text', 'highlighter', 'blur', 'step', 'colors', 'undo', 'save', 'link']);
  assert.equal(await page.getByRole('img', { name: 'Preview: 18 buttons, then Copy and Close' }).count(), 1);
});

test('colours: typed hex and rgb() are stored as #rrggbb, others are refused, Reset brings the names back', async () => {
  await open({ hash: 'toolbar' });
  await page.waitForSelector('.swatch');
  const hex = (n) => page.getByRole('textbox', { name: `Colour ${n} as hex` });
  assert.equal(await hex(1).inputValue(), '#FF6B5B');
  const reset = page.getByRole('button', { name: 'Reset' });
  assert.equal(await reset.isDisabled(), true);

  for (const [typed, stored] of [['#ABC', '#aabbcc'], ['rgb(10, 132, 255)', '#0a84ff'], ['rgba(1 2 3 / 50%)', '#010203'], ['  0A84FF ', '#0a84ff']]) {
    await hex(2).fill(typed);
    await hex(2).press('Enter');
    await hex(2).blur();
    await page.waitForFunction((s) => settings_page.settings.colors[1] === s, stored);
    assert.equal(await hex(2).inputValue(), stored, typed);
  }
  const count = await page.evaluate(() => fake_bridge.calls.filter((c) => c.cmd === 'update_settings').length);
  await hex(3).fill('rgb(300, 0, 0)');
  await hex(3).press('Enter');
  await settled(page);
  assert.equal(await hex(3).getAttribute('aria-invalid'), 'true');
  assert.equal(await page.locator('.panel[aria-label=Colours] p.fail').innerText(), "That isn't a colour. Try #0a84ff or rgb(10, 132, 255).");
  assert.equal(await hex(3).inputValue(), 'rgb(300, 0, 0)');
  assert.equal(await page.evaluate(() => fake_bridge.calls.filter((c) => c.cmd === 'update_settings').length), count);

  await reset.click();
  await page.waitForFunction(() => settings_page.settings.colors[1] === 'amber');
  assert.equal(await hex(3).getAttribute('aria-invalid'), 'false');
  assert.equal(await reset.isDisabled(), true);
  // A name replaced by its own hex value is no longer the default list.
  await hex(1).fill('#ff6b5b');
  await hex(1).press('Enter');
  await page.waitForFunction(() => settings_page.settings.colors[0] === '#ff6b5b');
  assert.equal(await reset.isDisabled(), false);
  assert.equal(await page.getByLabel('Colour 1', { exact: true }).inputValue(), '#ff6b5b');
});

test('the rules behind the sections', async () => {
  page = await pages.open('settings-page.html');
  const results = await page.evaluate(async () => {
    const { colors, file_size, toolbar } = await tessarune.modules();
    const parse = ['#ABC', 'abc', '#a1B2c3', 'rgb(10,132,255)', 'rgb(10 132 255)', 'RGBA(1, 2, 3, 0.5)', 'rgb(300, 0, 0)',
      'rgb(1, 2)', 'rgb(1000, 2, 3)', '#abcd', 'coral', '', ' #fff '].map((t) => [t, colors.parse_color(t)]);
    const light = ['#ffffff', '#000000', 'amber', 'ink?', '#808080', '#757575'].map((t) => [t, colors.is_light_color(t)]);
    const clamp = [5, 0, -3, 20000, 10.4, 10.5, NaN, Infinity, '', '250'].map((v) => [String(v), file_size.clamp_limit(v)]);
    const labels = [50, 1000, 1050, 2500, 10000, 999].map((kb) => file_size.limit_label(kb));
    const sizes = [999, 12000, 12500, 99999, 100000, 245678, 999999, 1000000, 1999999, 10000000].map((b) => file_size.size_text(b));
    const choices = [file_size.overlay_choices(300), file_size.overlay_choices(50), file_size.overlay_choices(null)];
    const reports = [
      [file_size.short_fit_report({ percent: 60, quality: 80 }), file_size.long_fit_report({ percent: 60, width: 800, height: 600, limit: 200000 })],
      [file_size.short_fit_report({ percent: 100, quality: 72 }), file_size.long_fit_report({ percent: 100, quality: 72, limit: 1000000 })],
      [file_size.short_fit_report({ colors: 64 }), file_size.long_fit_report({ colors: 64, limit: 1050000 })],
      [file_size.short_fit_report({}), file_size.long_fit_report({ limit: 50000 })],
    ];
    const summaries = [toolbar.preset_summary('modebar', 'minimal'), toolbar.preset_summary('toolbar', 'custom')];
    return { parse, light, clamp, labels, sizes, choices, reports, summaries };
  });
  assert.deepEqual(results.parse, [['#ABC', '#aabbcc'], ['abc', '#aabbcc'], ['#a1B2c3', '#a1b2c3'], ['rgb(10,132,255)', '#0a84ff'],
    ['rgb(10 132 255)', '#0a84ff'], ['RGBA(1, 2, 3, 0.5)', '#010203'], ['rgb(300, 0, 0)', null], ['rgb(1, 2)', null],
    ['rgb(1000, 2, 3)', null], ['#abcd', null], ['coral', null], ['', null], [' #fff ', '#ffffff']]);
  assert.deepEqual(results.light, [['#ffffff', true], ['#000000', false], ['amber', true], ['ink?', true], ['#808080', true], ['#757575', false]]);
  assert.deepEqual(results.clamp, [['5', 10], ['0', null], ['-3', null], ['20000', 10000], ['10.4', 10], ['10.5', 11],
    ['NaN', null], ['Infinity', null], ['', null], ['250', 250]]);
  assert.deepEqual(results.labels, ['50 KB', '1 MB', '1050 KB', '2.5 MB', '10 MB', '999 KB']);
  assert.deepEqual(results.sizes, ['0.9 KB', '12 KB', '12.5 KB', '99.9 KB', '100 KB', '245 KB', '999 KB', '1.0 MB', '1.9 MB', '10.0 MB']);
  assert.deepEqual(results.choices, [[0, 20, 50, 100, 200, 300, 500, 1000], [0, 20, 50, 100, 200, 500, 1000], [0, 20, 50, 100, 200, 500, 1000]]);
  assert.deepEqual(results.reports, [
    ['Scaled to 60%', 'Scaled to 60% (800 × 600) to fit 200 KB'],
    ['JPEG quality 72', 'JPEG quality 72 to fit 1 MB'],
    ['64 colours', '64 colours to fit 1050 KB'],
    [null, 'Fits under 50 KB'],
  ]);
  assert.deepEqual(results.summaries, ['Region, window and full screen.', 'Only what you tick below.']);
});

test('a save folder that cannot be opened says so under its row', async () => {
  await open({ hash: 'output', answers: { open_save_folder: "fail:Couldn't open the folder (no file manager was found)." } });
  await page.getByRole('button', { name: 'Open' }).click();
  await page.waitForSelector('p.fail');
  assert.equal(await page.locator('p.fail').innerText(), "Couldn't open the folder (no file manager was found).");
  assert.equal(await page.evaluate(() => document.querySelector('p.fail').previousElementSibling.classList.contains('folder-row')), true);
});
