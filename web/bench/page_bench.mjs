// The page's figures, measured in Debian's chromium headless:
//  - the module's size, gzip -9 (what a server sending it compressed sends);
//  - page load to the first score on the screen, for each example;
//  - a key in the editor to its new score on the screen, for each example
//    (target: at most 50 ms);
//  - note onsets in the rendered audio: the error of the intervals between
//    them against the schedule's, as bench_synth_onset measures the desktop's
//    (target: p99 at most 1 ms).
//
//   node web/bench/page_bench.mjs [--rounds N]
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import {openPage, serveSite, siteDir, startBrowser} from '../tests/browser.mjs';
import {WoodBlock, intervalErrors, onsets, percentile, shortNotesSong} from '../tests/onsets.mjs';

const rounds = Number(process.argv[process.argv.indexOf('--rounds') + 1]) || 20;
const median = (values) => percentile(values, 0.5);
const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;

function sizes() {
    const gz = (file) => zlib.gzipSync(fs.readFileSync(path.join(siteDir, file)), {level: 9}).length;
    const raw = (file) => fs.statSync(path.join(siteDir, file)).size;
    for (const file of ['brimolet-core.wasm', 'brimolet-core.js', 'libfluidsynth-2.4.6.js', 'TimGM6mb.sf2'])
        console.log(`size ${file}: ${kib(raw(file))}, gzip ${kib(gz(file))}`);
    console.log(`size module (wasm + js) gzip: ${kib(gz('brimolet-core.wasm') + gz('brimolet-core.js'))}`);
}

const site = await serveSite();
const chromium = await startBrowser();
try {
    sizes();
    const examples = JSON.parse(fs.readFileSync(path.join(siteDir, 'examples/index.json'), 'utf8'));
    for (const example of examples) {
        const loads = [];
        for (let i = 0; i < 5; ++i) {
            const {page} = await openPage(chromium.browser, site.origin, `?song=${example}`);
            await page.waitForFunction(() => window.brimolet.firstScoreMs !== null);
            loads.push(await page.evaluate(() => window.brimolet.firstScoreMs));
            await page.close();
        }
        const {page} = await openPage(chromium.browser, site.origin, `?song=${example}`);
        const keys = [];
        for (let i = 0; i < rounds; ++i) {
            // A note's letter typed over with another: C, D, E, ... in turn.
            await page.$eval('#text', (e, i) => {
                const line = e.value.indexOf('\n', e.value.indexOf('@1')) + 1;
                const at = line + 2 + 8 * (i % 4);
                e.focus();
                e.setSelectionRange(at, at + 1);
            }, i);
            await page.evaluate(() => { window.brimolet.lastKeyToScoreMs = null; });
            await page.keyboard.type('CDEFGAB'[i % 7]);
            await page.waitForFunction(() => window.brimolet.lastKeyToScoreMs !== null);
            keys.push(await page.evaluate(() => window.brimolet.lastKeyToScoreMs));
        }
        console.log(`${example}: load to first score median ${median(loads).toFixed(1)} ms (of 5); ` +
                    `key to score median ${median(keys).toFixed(1)} ms, max ${Math.max(...keys).toFixed(1)} ms (of ${rounds})`);
        await page.close();
    }
    const {page} = await openPage(chromium.browser, site.origin);
    await page.$eval('#text', (e, text) => {
        e.value = text;
        e.dispatchEvent(new Event('input'));
    }, shortNotesSong(40));
    const rendered = await page.evaluate(async (program) => {
        const schedule = window.brimolet.workshop.messages();
        const seconds = schedule.times[schedule.times.length - 1] / 1000 + 1.1;
        const began = performance.now();
        const out = await BrimoletAudio.renderOffline(schedule, program, seconds, 60);
        const noteOns = [];
        for (let i = 0; i < schedule.times.length; ++i) {
            const m = schedule.messages[i];
            if ((m & 0xf0) === 0x90 && ((m >> 16) & 0x7f) > 0) noteOns.push(schedule.times[i]);
        }
        return {samples: Array.from(out.channels[0]), sampleRate: out.sampleRate, noteOns, seconds,
                renderMs: performance.now() - began};
    }, WoodBlock);
    const {errors, missed} = intervalErrors(onsets(rendered.samples, rendered.sampleRate), rendered.noteOns);
    console.log(`onsets: ${rendered.noteOns.length} notes at ${rendered.sampleRate} Hz, ${missed} missed; interval error ` +
                `p50 ${percentile(errors, 0.5).toFixed(3)} ms, p99 ${percentile(errors, 0.99).toFixed(3)} ms, ` +
                `max ${Math.max(...errors).toFixed(3)} ms; ${rendered.seconds.toFixed(1)} s rendered in ` +
                `${rendered.renderMs.toFixed(0)} ms`);
} finally {
    await chromium.stop();
    site.close();
}
