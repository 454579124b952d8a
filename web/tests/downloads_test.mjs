// The page's downloads, taken through its buttons as a user takes them, are
// byte for byte what brimolet-convert writes for the same input, and what a
// conversion could not keep is shown as the converter says it.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';

import {convertProgram, openPage, openThroughControl, ringtones, serveSite, sourceDir, startBrowser, tempDir}
    from './browser.mjs';

const types = ['sng', 'mid', 'rtttl', 'imy'];

let site, chromium, page, problems, dir;
before(async () => {
    dir = tempDir();
    site = await serveSite();
    chromium = await startBrowser();
    ({page, problems} = await openPage(chromium.browser, site.origin));
});
after(async () => {
    await chromium?.stop();
    site?.close();
    fs.rmSync(dir, {recursive: true, force: true});
});

// brimolet-convert IN -o OUT: the bytes and what it said, per line without the file's name.
function converted(input, type, outDir) {
    const out = path.join(outDir, `converted.${type}`);
    const said = execFileSync(convertProgram, [input, '-o', out], {encoding: 'utf8', stdio: ['ignore', 'ignore', 'pipe']});
    return {bytes: fs.readFileSync(out), lines: lines(said, out)};
}
function lines(text, prefix) {
    return text.split('\n').filter((l) => l).map((l) => (l.startsWith(prefix + ': ') ? l.slice(prefix.length + 2) : l));
}

async function downloadThroughButton(type, into, name) {
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: into});
    await page.click(`#downloads button[data-type="${type}"]`);
    const file = path.join(into, name);
    for (let waited = 0; !fs.existsSync(file); waited += 20) {
        assert.ok(waited < 10000, `${name} was not downloaded`);
        await new Promise((resolve) => setTimeout(resolve, 20));
    }
    await cdp.detach();
    return fs.readFileSync(file);
}

function inputs() {
    const files = ['ode-to-joy.sng', 'frere-jacques-canon.sng'].map((name) => path.join(sourceDir, 'examples', name));
    const mid = path.join(dir, 'when-the-saints.mid');
    execFileSync(convertProgram, [path.join(sourceDir, 'examples/when-the-saints.sng'), '-o', mid]);
    files.push(mid);
    for (const [name, text] of Object.entries(ringtones)) {
        fs.writeFileSync(path.join(dir, name), text);
        files.push(path.join(dir, name));
    }
    return files;
}

test('every download of every kind of input is the converter\'s file, with its report', async () => {
    for (const input of inputs()) {
        await openThroughControl(page, input);
        const base = path.basename(input).replace(/\.[^.]*$/, '');
        for (const type of types) {
            const into = fs.mkdtempSync(path.join(dir, `${base}-${type}-`));
            const expected = converted(input, type, into);
            const got = await downloadThroughButton(type, into, `${base}.${type}`);
            assert.ok(got.equals(expected.bytes), `${path.basename(input)} as .${type}: ${got.length} bytes, ` +
                      `the converter's ${expected.bytes.length}`);
            const shown = await page.$$eval('#report li', (items) => items.map((i) => i.textContent));
            assert.deepEqual(lines(shown.join('\n'), `${base}.${type}`), expected.lines,
                             `${path.basename(input)} as .${type}: what could not be kept`);
        }
    }
    assert.deepEqual(problems, []);
});

test('a song in three voices tells which tracks a one-track format leaves out', async () => {
    await openThroughControl(page, path.join(sourceDir, 'examples/frere-jacques-canon.sng'));
    await page.click('#downloads button[data-type="rtttl"]');
    const shown = await page.$$eval('#report li', (items) => items.map((i) => i.textContent));
    assert.ok(shown.some((line) => /^frere-jacques-canon\.rtttl: tracks 2, 3 left out/.test(line)), shown.join('\n'));
});
