// What the page's tests share: the site served on loopback by a small
// server of the test's own, Debian's chromium started headless on a private
// profile through puppeteer-core and ended by its process id, and the page
// opened with every request that would leave the machine refused.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {createRequire} from 'node:module';

const here = path.dirname(new URL(import.meta.url).pathname);
export const sourceDir = path.resolve(here, '../..');
const require = createRequire(import.meta.url);
const npmDir = process.env.BRIMOLET_NPM_DIR || path.join(sourceDir, '.peers/npm');
const puppeteer = require(path.join(npmDir, 'node_modules/puppeteer-core'));

// Where the built site is, and the desktop build's converter.
export const siteDir = process.env.BRIMOLET_SITE_DIR || path.join(sourceDir, 'build-web/site');
export const convertProgram = process.env.BRIMOLET_CONVERT || path.join(sourceDir, 'build/bin/brimolet-convert');

const types = {
    '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
    '.json': 'application/json', '.sf2': 'application/octet-stream', '.sng': 'text/plain',
};

// The site on 127.0.0.1 at a port the system picks; `served` lists each path asked for.
export async function serveSite() {
    const served = [];
    const server = http.createServer((request, response) => {
        const url = new URL(request.url, 'http://127.0.0.1');
        served.push(url.pathname);
        const file = path.join(siteDir, path.normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, ''));
        const target = url.pathname === '/' ? path.join(siteDir, 'index.html') : file;
        fs.readFile(target, (error, bytes) => {
            if (error) {
                response.writeHead(404);
                response.end();
                return;
            }
            response.writeHead(200, {'Content-Type': types[path.extname(target)] || 'application/octet-stream'});
            response.end(bytes);
        });
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return {origin: `http://127.0.0.1:${server.address().port}`, served, close: () => server.close()};
}

function chromiumPath() {
    return execFileSync('sh', ['-c', 'command -v chromium'], {encoding: 'utf8'}).trim();
}

// Chromium headless on a new empty profile, talking to puppeteer through a pipe.
export async function startBrowser() {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'brimolet-chromium-'));
    const args = [
        '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
        '--autoplay-policy=no-user-gesture-required', '--mute-audio', 'about:blank',
    ];
    if (process.geteuid() === 0) args.unshift('--no-sandbox');
    const browser = await puppeteer.launch({
        executablePath: chromiumPath(), ignoreDefaultArgs: true, args, pipe: true, headless: false,
        handleSIGINT: false, handleSIGTERM: false, handleSIGHUP: false,
    });
    const pid = browser.process().pid;
    return {
        browser, profile,
        async stop() {
            await Promise.race([browser.close().catch(() => {}), new Promise((r) => setTimeout(r, 5000))]);
            try { process.kill(pid, 'SIGKILL'); } catch { /* already gone */ }
            fs.rmSync(profile, {recursive: true, force: true});
        },
    };
}

// The page at `origin` + `query`, ready: its first score drawn. Fails on a
// dialog, an error in the page, or a request to anywhere but the site;
// goOffline() refuses every request from then on.
export async function openPage(browser, origin, query = '') {
    const page = await browser.newPage();
    const problems = [];
    let offline = false;
    page.on('dialog', async (dialog) => {
        problems.push(`a dialog came up: ${dialog.message()}`);
        await dialog.dismiss();
    });
    page.on('pageerror', (error) => problems.push(`error in the page: ${error.message}`));
    page.on('console', (message) => message.type() === 'error' && problems.push(`console: ${message.text()}`));
    await page.setRequestInterception(true);
    page.on('request', (request) => {
        const url = request.url();
        if (url.startsWith('blob:') || url.startsWith('data:') || (url.startsWith(origin + '/') && !offline))
            request.continue();
        else {
            problems.push(`${offline ? 'a request while offline' : 'a request left the site'}: ${url}`);
            request.abort();
        }
    });
    await page.goto(`${origin}/${query}`);
    await page.waitForSelector('body[data-ready="true"]', {timeout: 30000});
    return {page, problems, goOffline: () => { offline = true; }};
}

// A song file given to the page's Open control.
export async function openThroughControl(page, file) {
    const input = await page.$('#open');
    await input.uploadFile(file);
    await page.waitForFunction((name) => window.brimolet.fileName === name, {timeout: 10000}, path.basename(file));
}

// brimolet-convert's output of `input` as `type`: its bytes and its standard error.
export function convertWithProgram(input, type, dir) {
    const out = path.join(dir, `${path.basename(input).replace(/\.[^.]*$/, '')}.${type}`);
    let stderr = '';
    try {
        execFileSync(convertProgram, [input, '-o', out], {stdio: ['ignore', 'ignore', 'pipe']});
    } catch (error) {
        stderr = String(error.stderr);
        throw new Error(`brimolet-convert ${input} -o ${out} failed: ${stderr}`);
    }
    return fs.readFileSync(out);
}

export function tempDir() {
    return fs.mkdtempSync(path.join(os.tmpdir(), 'brimolet-web-test-'));
}

// Small files of the other formats, as ringtone sites carry them.
export const ringtones = {
    'scale.rtttl': 'Scale:d=8,o=5,b=120:c,d,e,f,g,a,b,c6,4p,4c6',
    'tune.imy': 'BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nNAME:Tune\r\nBEAT:100\r\n' +
        'MELODY:*4c3d3e3f3g2r3*5c1\r\nEND:IMELODY\r\n',
};
