// The page in a real browser: it opens every example and a file of each
// other format, draws each note where the song puts it, follows typing and
// underlines a token that does not read, without a dialog.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';

import {convertWithProgram, openPage, openThroughControl, ringtones, serveSite, siteDir, sourceDir, startBrowser,
        tempDir}
    from './browser.mjs';

const examples = JSON.parse(fs.readFileSync(path.join(siteDir, 'examples/index.json'), 'utf8'));

let site, chromium, page, problems, dir;
before(async () => {
    dir = tempDir();
    site = await serveSite();
    chromium = await startBrowser();
    ({page, problems} = await openPage(chromium.browser, site.origin, '?song=ode-to-joy.sng'));
});
after(async () => {
    await chromium?.stop();
    site?.close();
    fs.rmSync(dir, {recursive: true, force: true});
});

// The song's sounding notes beside the score's: each note of the song
// drawn once, in its track's staff, later notes right of earlier ones or on
// a later system, and a higher key never lower on the staff within a system.
async function scoreAgainstSong() {
    return page.evaluate(() => {
        const notes = window.brimolet.workshop.notes();
        const drawn = new Map();
        for (const el of document.querySelectorAll('#score [data-note]')) {
            const box = el.getBoundingClientRect();
            if (!drawn.has(el.dataset.note))  // a note over a bar line: its first head
                drawn.set(el.dataset.note, {x: box.left + box.width / 2, y: box.top + box.height / 2});
        }
        return {notes: notes.map((n) => ({...n, drawn: drawn.get(`${n.track}:${n.slot}`) || null})),
                drawnCount: drawn.size};
    });
}

function checkPlaces({notes, drawnCount}, label) {
    assert.ok(notes.length > 0, `${label}: the song has notes`);
    assert.equal(drawnCount, notes.length, `${label}: one drawn note per sounding note`);
    const byTrack = new Map();
    for (const n of notes) {
        assert.ok(n.drawn, `${label}: note ${n.track}:${n.slot} (line ${n.line}) is drawn`);
        if (!byTrack.has(n.track)) byTrack.set(n.track, []);
        byTrack.get(n.track).push(n);
    }
    for (const [track, list] of byTrack) {
        list.sort((a, b) => a.on - b.on);
        for (let i = 1; i < list.length; ++i) {
            const a = list[i - 1], b = list[i];
            if (a.system === b.system)
                assert.ok(b.drawn.x > a.drawn.x, `${label}: track ${track + 1}: line ${b.line} right of line ${a.line}`);
            else assert.ok(b.drawn.y > a.drawn.y, `${label}: track ${track + 1}: line ${b.line} on a later system`);
        }
        for (const a of list)
            for (const b of list) {
                if (a.system !== b.system || a.key <= b.key) continue;
                assert.ok(a.drawn.y <= b.drawn.y + 0.5,
                          `${label}: key ${a.key} (line ${a.line}) not below key ${b.key} (line ${b.line})`);
            }
    }
}

describe('opening songs', () => {
    test('the page starts on the example it is asked for and fetches nothing from elsewhere', async () => {
        assert.equal(await page.$eval('#examples', (e) => e.value), 'ode-to-joy.sng');
        assert.match(await page.$eval('#status', (e) => e.textContent), /Ode to Joy: 2 track/);
        assert.match(await page.$eval('#text', (e) => e.value), /^\{\nName: Ode to Joy/);
        assert.deepEqual(problems, []);
    });

    for (const example of examples)
        test(`example ${example}: every note drawn in its place`, async () => {
            await page.select('#examples', example);
            await page.waitForFunction((name) => window.brimolet.fileName === name, {}, example);
            // The text as the editor holds it: line ends as line feeds.
            assert.equal(await page.$eval('#text', (e) => e.value),
                         fs.readFileSync(path.join(sourceDir, 'examples', example), 'utf8').replace(/\r\n?/g, '\n'));
            checkPlaces(await scoreAgainstSong(), example);
            assert.equal(await page.$eval('#status', (e) => e.classList.contains('error')), false);
        });

    const others = {
        'ode-to-joy.mid': () => convertWithProgram(path.join(sourceDir, 'examples/ode-to-joy.sng'), 'mid', dir),
        ...Object.fromEntries(Object.entries(ringtones).map(([name, text]) => [name, () => Buffer.from(text)])),
    };
    for (const [name, bytes] of Object.entries(others))
        test(`${name} opens through the Open control as the song text it becomes`, async () => {
            const file = path.join(dir, name);
            fs.writeFileSync(file, bytes());
            await openThroughControl(page, file);
            const text = await page.$eval('#text', (e) => e.value);
            assert.match(text, /^\{\r?\nName:/, 'converted to song text');
            assert.match(text, /@1/);
            checkPlaces(await scoreAgainstSong(), name);
        });

    test('a file dropped on the page opens as Open opens it', async () => {
        await page.evaluate((name, text) => {
            const drop = new DataTransfer();
            drop.items.add(new File([text], name));
            document.querySelector('#score').dispatchEvent(new DragEvent('drop', {dataTransfer: drop, bubbles: true}));
        }, 'dropped.rtttl', ringtones['scale.rtttl']);
        await page.waitForFunction(() => window.brimolet.fileName === 'dropped.rtttl');
        assert.match(await page.$eval('#text', (e) => e.value), /^\{\nName: Scale\n/);
        checkPlaces(await scoreAgainstSong(), 'dropped.rtttl');
    });

    test('a file that does not convert is told with its place and the song shown stays', async () => {
        await page.select('#examples', 'twinkle-twinkle.sng');
        await page.waitForFunction(() => window.brimolet.fileName === 'twinkle-twinkle.sng');
        const before = await page.$eval('#score', (e) => e.innerHTML);
        const file = path.join(dir, 'broken.rtttl');
        fs.writeFileSync(file, 'Broken:d=4,o=5,b=120:c,d,zz');
        await (await page.$('#open')).uploadFile(file);
        await page.waitForFunction(() => document.querySelector('#status').classList.contains('error'));
        assert.match(await page.$eval('#status', (e) => e.textContent), /^broken\.rtttl: line 1, column \d+: /);
        assert.equal(await page.$eval('#score', (e) => e.innerHTML), before);
        assert.equal(await page.evaluate(() => window.brimolet.fileName), 'twinkle-twinkle.sng');
        assert.deepEqual(problems, []);
    });
});

describe('typing', () => {
    // Selects the character `offset` into the first `token` of the editor's text.
    async function select(token, offset = 0) {
        await page.$eval('#text', (e, t, o) => {
            const at = e.value.indexOf(t) + o;
            e.focus();
            e.setSelectionRange(at, at + 1);
        }, token, offset);
    }

    test('a note typed over another moves it on the score within 100 ms', async () => {
        await page.select('#examples', 'ode-to-joy.sng');
        await page.waitForFunction(() => window.brimolet.fileName === 'ode-to-joy.sng');
        const before = await scoreAgainstSong();
        await select('G  4    F');
        await page.evaluate(() => { window.brimolet.lastKeyToScoreMs = null; });
        await page.keyboard.type('A');
        await page.waitForFunction(() => window.brimolet.lastKeyToScoreMs !== null);
        const after = await scoreAgainstSong();
        const keyToScore = await page.evaluate(() => window.brimolet.lastKeyToScoreMs);
        assert.ok(keyToScore < 100, `key to score ${keyToScore} ms`);
        const changed = after.notes.filter((n, i) => n.key !== before.notes[i].key);
        assert.equal(changed.length, 1, 'one note changed its key');
        assert.equal(changed[0].key, 69);
        const old = before.notes.find((n) => n.track === changed[0].track && n.slot === changed[0].slot);
        assert.ok(changed[0].drawn.y < old.drawn.y, 'the A stands higher than the G it replaced');
        checkPlaces(after, 'after typing');
    });

    test('a token that does not read is underlined, its place told, no dialog, the score kept up to it', async () => {
        await select('F  4    E', 3);  // the duration
        const line = await page.$eval('#text', (e) => e.value.slice(0, e.selectionStart).split('\n').length);
        await page.keyboard.type('Q');
        await page.waitForFunction(() => document.querySelector('#status').classList.contains('error'));
        const status = await page.$eval('#status', (e) => e.textContent);
        assert.match(status, new RegExp(`^line ${line}, column \\d+: `));
        const marked = await page.$$eval('#marks .error', (els) => els.map((e) => e.textContent));
        assert.equal(marked.length, 1);
        assert.equal(marked[0], 'F  Q', 'the token is underlined');
        const {notes} = await scoreAgainstSong();
        assert.ok(notes.length > 0 && notes.every((n) => n.line <= line), 'what was read before the error is shown');
        assert.deepEqual(problems, []);
        // Put right, the mark goes.
        await page.keyboard.press('Backspace');
        await page.keyboard.type('4');
        await page.waitForFunction(() => !document.querySelector('#status').classList.contains('error'));
        assert.equal(await page.$$eval('#marks .error', (els) => els.length), 0);
    });
});
