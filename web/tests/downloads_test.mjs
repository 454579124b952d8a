// The page's downloads, taken through its buttons as a user takes them, are
// byte for byte what brimolet-convert writes for the same input, and what a
// conversion could not keep is shown as the converter says it.
import assert from 'node:assert/strict';
import {execFileSync, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';

import {convertProgram, openPage, openThroughControl, ringtones, serveSite, sourceDir, startBrowser, tempDir}
    from './browser.mjs';

const types = ['sng', 'mid', 'rtttl', 'imy', 'musicxml'];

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

// brimolet-convert IN -o OUT: the bytes, and what it said with the files
// named as the page names them (IN's name, the download's name).
function converted(input, type, outDir) {
    const base = path.basename(input).replace(/\.[^.]*$/, '');
    const out = path.join(outDir, `${base}.${type}`);
    const run = spawnSync(convertProgram, [input, '-o', out], {encoding: 'utf8', stdio: ['ignore', 'ignore', 'pipe']});
    assert.equal(run.status, 0, `brimolet-convert ${input} -o ${out}: ${run.stderr}`);
    const lines = run.stderr.split('\n').filter((l) => l)
        .map((l) => l.replace(input + ': ', path.basename(input) + ': ').replace(out + ': ', path.basename(out) + ': '));
    return {bytes: fs.readFileSync(out), lines};
}

// The file the page hands the browser when its button is clicked: its name
// and bytes, read back from the link the page clicks.
async function downloadThroughButton(type) {
    const taken = page.evaluate(() => new Promise((resolve) => {
        const click = HTMLAnchorElement.prototype.click;
        HTMLAnchorElement.prototype.click = function () {
            HTMLAnchorElement.prototype.click = click;
            fetch(this.href).then((r) => r.arrayBuffer())
                .then((bytes) => resolve({name: this.download, bytes: Array.from(new Uint8Array(bytes))}));
        };
    }));
    await page.click(`#downloads button[data-type="${type}"]`);
    const {name, bytes} = await taken;
    return {name, bytes: Buffer.from(bytes)};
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
            const expected = converted(input, type, fs.mkdtempSync(path.join(dir, 'out-')));
            const {name, bytes: got} = await downloadThroughButton(type);
            assert.equal(name, `${base}.${type}`);
            assert.ok(got.equals(expected.bytes), `${path.basename(input)} as .${type}: ${got.length} bytes, ` +
                      `the converter's ${expected.bytes.length}`);
            const shown = await page.$$eval('#report li', (items) => items.map((i) => i.textContent));
            assert.deepEqual(shown, expected.lines, `${path.basename(input)} as .${type}: what could not be kept`);
        }
    }
    assert.deepEqual(problems, []);
});

test('a download is saved by the browser as a file', async () => {
    await openThroughControl(page, path.join(sourceDir, 'examples/ode-to-joy.sng'));
    const into = fs.mkdtempSync(path.join(dir, 'saved-'));
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: into});
    await page.click('#downloads button[data-type="mid"]');
    const file = path.join(into, 'ode-to-joy.mid');
    for (let waited = 0; !fs.existsSync(file); waited += 20) {
        assert.ok(waited < 10000, 'ode-to-joy.mid was not saved');
        await new Promise((resolve) => setTimeout(resolve, 20));
    }
    assert.ok(fs.readFileSync(file).equals(converted(path.join(sourceDir, 'examples/ode-to-joy.sng'), 'mid', dir).bytes));
    await cdp.detach();
});

test('a song in three voices tells which tracks a one-track format leaves out', async () => {
    await openThroughControl(page, path.join(sourceDir, 'examples/frere-jacques-canon.sng'));
    await page.click('#downloads button[data-type="rtttl"]');
    const shown = await page.$$eval('#report li', (items) => items.map((i) => i.textContent));
    assert.ok(shown.some((line) => /^frere-jacques-canon\.rtttl: tracks 4, 7 left out/.test(line)), shown.join('\n'));
});
