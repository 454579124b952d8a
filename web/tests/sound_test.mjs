// Play and Stop in a real browser: the song's messages scheduled on the
// audio clock sound, the first note at its moment, the sounding note red
// on the score; the same schedule rendered offline places every onset.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {openPage, serveSite, startBrowser} from './browser.mjs';
import {WoodBlock, intervalErrors, onsets, percentile, shortNotesSong} from './onsets.mjs';

let site, chromium, page, problems, goOffline;
before(async () => {
    site = await serveSite();
    chromium = await startBrowser();
    ({page, problems, goOffline} = await openPage(chromium.browser, site.origin, '?song=ode-to-joy.sng'));
});
after(async () => {
    await chromium?.stop();
    site?.close();
});

// The page's current song rendered offline from `startMs` on, `seconds`
// long (to its end and one more second when null): the samples and the
// note-on times of its schedule.
async function renderSong(startMs, seconds, program = 0) {
    return page.evaluate(async (startMs, seconds, program) => {
        const schedule = window.brimolet.workshop.messages();
        seconds ??= (startMs + schedule.times[schedule.times.length - 1]) / 1000 + 1;
        const out = await BrimoletAudio.renderOffline(schedule, program, seconds, startMs);
        const noteOns = [];
        for (let i = 0; i < schedule.times.length; ++i) {
            const m = schedule.messages[i];
            if ((m & 0xf0) === 0x90 && ((m >> 16) & 0x7f) > 0) noteOns.push(schedule.times[i]);
        }
        return {samples: Array.from(out.channels[0]), sampleRate: out.sampleRate, noteOns};
    }, startMs, seconds, program);
}

test('the first note sounds at its moment on the audio clock', async () => {
    // The synthesizer's own delay from a message to the sound's rise, from a
    // start on a render block's boundary (60 ms: 90 blocks of 64 frames at
    // 96 kHz; an onset needs 40 ms of quiet before it); then starts between
    // boundaries.
    const reference = await renderSong(60, 1.5);
    const own = onsets(reference.samples, reference.sampleRate)[0] - 60;
    assert.ok(own >= 0 && own < 20, `the synthesizer's own onset delay ${own} ms`);
    for (const startMs of [97.21, 250.5, 1000.9]) {
        const rendered = await renderSong(startMs, startMs / 1000 + 1.5);
        const first = onsets(rendered.samples, rendered.sampleRate)[0];
        assert.ok(Math.abs(first - own - startMs) <= 1, `started at ${startMs} ms, first onset at ${first} ms`);
    }
});

test('every onset of a song of short notes lies within a millisecond of its place', async () => {
    await page.$eval('#text', (e, text) => {
        e.value = text;
        e.dispatchEvent(new Event('input'));
    }, shortNotesSong(12));
    const rendered = await renderSong(60, null, WoodBlock);
    const {errors, missed} = intervalErrors(onsets(rendered.samples, rendered.sampleRate), rendered.noteOns);
    assert.equal(missed, 0);
    assert.ok(errors.length > 30, `${errors.length} intervals`);
    assert.ok(percentile(errors, 0.99) <= 1, `p99 ${percentile(errors, 0.99)} ms`);
});

test('Play sounds, without the network, and marks the sounding note red; Stop silences and clears it', async () => {
    await page.select('#examples', 'ode-to-joy.sng');
    await page.waitForFunction(() => window.brimolet.fileName === 'ode-to-joy.sng');
    await page.evaluate(() => BrimoletAudio.preload());
    goOffline();
    await page.evaluate(() => {
        window.heard = [];
        window.brimolet.player.onProgress = (p) => window.heard.push(p);
    });
    await page.click('#play');
    await page.waitForFunction(() => window.heard.some((p) => p.peak > 0.001), {timeout: 10000});
    await page.waitForFunction(() => document.querySelectorAll('#score .sounding').length > 0, {timeout: 5000});
    const marked = await page.evaluate(() => {
        const now = window.brimolet.player.songTimeMs();
        const el = document.querySelector('#score .sounding');
        return {now, note: el.closest('[data-note]').dataset.note, fill: getComputedStyle(el).fill,
                sounding: window.brimolet.notes.filter((n) => n.on <= now + 50 && now - 50 < n.off)
                    .map((n) => `${n.track}:${n.slot}`)};
    });
    assert.ok(marked.sounding.includes(marked.note), `${marked.note} sounds at ${marked.now} ms`);
    assert.equal(marked.fill, 'rgb(224, 0, 0)');
    assert.equal(await page.$eval('#play', (e) => e.textContent), 'Stop');
    await page.click('#play');
    assert.equal(await page.$$eval('#score .sounding', (els) => els.length), 0);
    // Only the reverberation's tail is left, and it dies away.
    await page.evaluate(() => { window.heard = []; });
    await page.waitForFunction(() => window.heard.some((p) => p.peak < 1e-4), {timeout: 3000});
    assert.deepEqual(problems, []);
});
