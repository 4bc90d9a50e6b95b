// Browser scenarios against a real quorserver on the demo libraries, driven through Debian's
// chromium. Every scenario leaves a screenshot in the output folder; a scenario fails on a wrong
// page, a script error, or a resource of the page that fails or answers with an error status.
//
//   node scenarios.mjs --server PATH --data DIR --out DIR [--only NAME]
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  if (at >= 0 && at + 1 < process.argv.length) return process.argv[at + 1];
  if (fallback !== undefined) return fallback;
  console.error(`usage: node scenarios.mjs --server PATH --data DIR --out DIR [--only NAME]`);
  process.exit(64);
}
const serverPath = option('--server');
const dataDir = option('--data');
const outDir = option('--out');
const only = option('--only', '');
mkdirSync(outDir, { recursive: true });

// quorserver on a free port; resolves with the port once it listens.
function startServer() {
  const child = spawn(serverPath, ['--data', dataDir, '--port', '0'], {
    stdio: ['ignore', 'inherit', 'pipe'],
  });
  let log = '';
  const port = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`quorserver did not listen:\n${log}`)), 60000);
    child.stderr.on('data', (chunk) => {
      process.stderr.write(chunk);
      log += chunk.toString('latin1');
      const found = /Listening on port (\d+)/.exec(log);
      if (found) {
        clearTimeout(timer);
        resolve(Number(found[1]));
      }
    });
    child.on('exit', (code) => reject(new Error(`quorserver ended with ${code}:\n${log}`)));
  });
  return { child, port };
}

function check(condition, message) {
  if (!condition) throw new Error(message);
}

async function text(page, selector) {
  return (await page.locator(selector).first().innerText()).trim();
}

// Each scenario gets a fresh page; `expectFailures` lists URL parts that may answer with an error.
// axe-core, installed beside the script like playwright-core, checked against WCAG 2.1 A and AA.
const axeSource = readFileSync(new URL('./node_modules/axe-core/axe.min.js', import.meta.url), 'utf8');

const scenarios = [
  {
    name: 'accessibility',
    // Every kind of page the demo serves, without a serious or critical finding of axe-core.
    expectFailures: ['Gibt+es+nicht'],
    async run(page, base) {
      const pages = ['/', '/Wikipedia/A/M%C3%BChle', '/Wikipedia/0/Suche?q=M%C3%BChle',
        '/Wikipedia/0/Suche?q=Quor&o=i', '/Wikipedia/T/Bauwerk', '/Wikipedia/0/Profisuche?m=1',
        '/Quor/0/EMail?url=/Wikipedia/A/M%C3%BChle',
        '/Debian-Referenz/M/Debian-Referenz/Kapitel+2.+Debian-Paketmanagement',
        '/Wikipedia/A/Gibt+es+nicht'];
      for (const path of pages) {
        await page.goto(`${base}${path}`);
        await page.addScriptTag({ content: axeSource });
        const findings = await page.evaluate(async () => {
          const result = await window.axe.run(document, {
            runOnly: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'],
          });
          return result.violations
            .filter((v) => v.impact === 'serious' || v.impact === 'critical')
            .map((v) => `${v.id} (${v.nodes.length}): ${v.nodes[0].target.join(' ')}`);
        });
        check(findings.length === 0, `${path}: ${findings.join('; ')}`);
      }
    },
  },
  {
    name: 'phone-pages',
    // A phone of 375 px: no page scrolls sideways, the text is read without zooming and the
    // search box lies wholly on the screen.
    viewport: { width: 375, height: 740 },
    phone: true,
    expectFailures: ['Gibt+es+nicht'],
    async run(page, base) {
      const text = '#quorMFMiddle p, #quorMFMiddle li';
      const pages = [
        ['main', '/', '.quorCOMain p'],
        ['search', '/Wikipedia/0/Suche?q=M%C3%BChle', '.quorSRHitSample p'],
        ['article', '/Wikipedia/A/M%C3%BChle', '.quorCOMain p'],
        ['chapter', '/Debian-Referenz/M/Debian-Referenz/Kapitel+2.+Debian-Paketmanagement',
          '.quorCOMain p'],
        ['pictures', '/Wikipedia/0/Suche?q=Quor&o=i', text],
        ['category', '/Wikipedia/T/Bauwerk', text],
        ['advanced', '/Wikipedia/0/Profisuche?m=1', text],
        ['mail', '/Quor/0/EMail?url=/Wikipedia/A/M%C3%BChle', text],
        ['missing', '/Wikipedia/A/Gibt+es+nicht', text],
      ];
      for (const [name, path, textSelector] of pages) {
        await page.goto(`${base}${path}`);
        const m = await page.evaluate((selector) => {
          // The form pages show no search box of their own.
          const input = document.querySelector('#quorTF input[name=q]');
          const box = input ? input.getBoundingClientRect() : { left: 0, right: 0 };
          // The running text: the paragraph with the most words, not a caption or a footer.
          const text = [...document.querySelectorAll(selector)]
            .sort((a, b) => b.innerText.length - a.innerText.length)[0];
          // Nothing cut off at the right edge either (wide tables and code scroll in their box).
          const cut = [...document.querySelectorAll('#quorMFMiddle *')].find((e) =>
            e.getBoundingClientRect().right > innerWidth + 1 && !e.closest('table, pre'));
          return {
            cut: cut ? `${cut.tagName.toLowerCase()}.${cut.className}` : '',
            scroll: document.documentElement.scrollWidth, width: innerWidth,
            left: box.left, right: box.right,
            size: text ? parseFloat(getComputedStyle(text).fontSize) : 0,
          };
        }, textSelector);
        // Without a viewport declaration a phone lays the page out 980 px wide and shrinks it.
        check(m.width === 375, `${name}: laid out ${m.width} px wide`);
        check(m.scroll <= m.width, `${name}: page ${m.scroll} px wide on a ${m.width} px screen`);
        check(m.cut === '', `${name}: ${m.cut} cut off at the right edge`);
        check(m.left >= 0 && m.right <= m.width, `${name}: search box at ${m.left}..${m.right}`);
        check(m.size >= 14, `${name}: text of ${m.size} px`);
        await page.screenshot({ path: join(outDir, `phone-${name}.png`) });
      }
    },
  },
  {
    name: 'main-page',
    async run(page, base) {
      await page.goto(`${base}/`);
      check((await page.title()).startsWith('Hauptseite'), `title "${await page.title()}"`);
      check(await page.locator('form[action="/Wikipedia/0/Suche"] input[name=q]').count() === 1,
        'no search box');
      check(await page.locator('#quorMFLeft a[href="/Wikipedia/-/Hauptseite"]').count() > 0,
        'no library menu');
    },
  },
  {
    name: 'search-hit-highlights',
    async run(page, base) {
      await page.goto(`${base}/`);
      await page.fill('input[name=q]', 'Mühle');
      await Promise.all([page.waitForURL(/\/0\/Suche\?/), page.press('input[name=q]', 'Enter')]);
      const title = await text(page, '.quorSRTitle');
      check(/Suchergebnisse \(\d+ Treffer\)/.test(title), `results title "${title}"`);
      await page.screenshot({ path: join(outDir, 'search-results.png'), fullPage: true });
      const first = page.locator('.quorSRHitTitle a').first();
      check(/[?&]hl=/.test(await first.getAttribute('href')), 'hit link without hl');
      await Promise.all([page.waitForURL(/hl=/), first.click()]);
      const marks = page.locator('[class^=quorTXHighlight]');
      check(await marks.count() > 0, 'no highlighted word on the opened hit');
      check(/m(ü|ue)hle/i.test(await marks.first().innerText()), 'highlight is not the query word');
      await page.screenshot({ path: join(outDir, 'hit-highlighted.png'), fullPage: false });
      const remove = page.getByRole('link', { name: 'Hervorhebungen entfernen.' });
      await Promise.all([page.waitForURL((url) => !url.search.includes('hl=')), remove.click()]);
      check(await marks.count() === 0, 'highlights still there after removing them');
    },
  },
  {
    name: 'paging',
    async run(page, base) {
      await page.goto(`${base}/Wikipedia/0/Suche?q=Quorbach`);
      check((await text(page, '.quorSRNavFromTo')).replace(/\s/g, '') === '1-20', 'first page range');
      const firstHits = await page.locator('.quorSRHitTitle a').allInnerTexts();
      await Promise.all([
        page.waitForURL(/s=20/),
        page.locator('#quorSRNavbarTop .quorSRNavnum a', { hasText: '2' }).click(),
      ]);
      const range = (await text(page, '.quorSRNavFromTo')).replace(/\s/g, '');
      check(/^21-\d+$/.test(range), `second page range "${range}"`);
      const secondHits = await page.locator('.quorSRHitTitle a').allInnerTexts();
      check(secondHits.length > 0 && !secondHits.some((t) => firstHits.includes(t)),
        'second page repeats hits of the first');
    },
  },
  {
    name: 'category-listing',
    async run(page, base) {
      await page.goto(`${base}/Wikipedia/T/Bauwerk`);
      const heading = await text(page, '.quorSRTitle');
      check(/^Kategorie: Bauwerk \(\d+ Artikel\)$/.test(heading), `heading "${heading}"`);
      const all = await page.locator('.quorSRHitTitle a').allInnerTexts();
      check(all.length > 2, 'too few members');
      const from = all[Math.floor(all.length / 2)];
      await page.locator('input[name=fr]').first().fill(from.slice(0, 3));
      await Promise.all([page.waitForURL(/fr=/), page.locator('input[value=Los]').first().click()]);
      const rest = await page.locator('.quorSRHitTitle a').allInnerTexts();
      check(rest.length > 0 && rest.length < all.length, `"Anzeigen ab" kept ${rest.length} titles`);
      check(rest.every((t) => t.localeCompare(from.slice(0, 3), 'de') >= 0),
        `"Anzeigen ab" listed a title before ${from.slice(0, 3)}: ${rest.join(', ')}`);
    },
  },
  {
    name: 'image-search',
    async run(page, base) {
      await page.goto(`${base}/Wikipedia/0/Suche?q=Quor&o=i`);
      const thumbs = page.locator('.quorTHImage img');
      check(await thumbs.count() > 0, 'no thumbnails');
      await page.waitForLoadState('networkidle');
      const drawn = await thumbs.evaluateAll((images) =>
        images.filter((i) => i.complete && i.naturalWidth > 0).length);
      check(drawn === await thumbs.count(), `only ${drawn} of the thumbnails were drawn`);
    },
  },
  {
    name: 'advanced-search',
    async run(page, base) {
      await page.goto(`${base}/`);
      await Promise.all([page.waitForURL(/Profisuche/), page.click('text=Erweiterte Suche')]);
      await page.fill('input[name=a]', 'Mühle');
      await page.fill('input[name=c]', 'am Fluss');
      await Promise.all([
        page.waitForURL(/\/0\/Suche\?/),
        page.click('#quorCOExtSearch input[type=submit]'),
      ]);
      const query = await page.locator('#quorTF input[name=q]').inputValue();
      check(query.includes('Mühle') && query.includes('"am Fluss"'), `query box "${query}"`);
      check(await page.locator('.quorSRHit').count() > 0, 'no hits');
    },
  },
  {
    name: 'random-article',
    async run(page, base) {
      const response = await page.goto(`${base}/Wikipedia/0/Zufall`);
      check(response.status() === 200, `status ${response.status()}`);
      // Any article of any data library: /LIBRARY/LETTER/NAME.
      check(/^\/[^/]+\/[A-Z]\/./.test(new URL(page.url()).pathname), `landed on ${page.url()}`);
      check(await page.locator('#quorMFMiddle').innerText() !== '', 'empty article');
    },
  },
  {
    name: 'title-suggestions',
    async run(page, base) {
      await page.goto(`${base}/`);
      await page.locator('#quorTF input[name=q]').pressSequentially('Quorb', { delay: 30 });
      const items = page.locator('ul.quorSFSuggest a');
      await items.first().waitFor();
      const titles = await items.allInnerTexts();
      check(titles.length > 0 && titles.every((t) => t.startsWith('Quorb')), titles.join(', '));
      await page.screenshot({ path: join(outDir, 'suggestion-list.png') });
      // The list opens right under the box, and the box says so.
      const box = await page.locator('#quorTF input[name=q]').boundingBox();
      const list = await page.locator('ul.quorSFSuggest').boundingBox();
      check(Math.abs(list.x - box.x) <= 2 && Math.abs(list.y - (box.y + box.height)) <= 2,
        `list at ${list.x},${list.y}, box at ${box.x},${box.y + box.height}`);
      const input = page.locator('#quorTF input[name=q]');
      check(await input.getAttribute('aria-expanded') === 'true', 'not expanded');
      // Nothing covers or clips it: the middle of its first entry is that entry.
      check(await items.first().evaluate((a) => {
        const r = a.getBoundingClientRect();
        return a.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
      }), 'first suggestion hidden');
      // The selection shows in colour, not in weight alone, and the box names it.
      await page.keyboard.press('ArrowDown');
      const first = page.locator('ul.quorSFSuggest li').first();
      check(await first.getAttribute('aria-selected') === 'true', 'selection not announced');
      check(await input.getAttribute('aria-activedescendant') === await first.getAttribute('id'),
        'active option not named');
      const colour = await first.locator('a').evaluate((a) => getComputedStyle(a).backgroundColor);
      check(colour !== 'rgba(0, 0, 0, 0)', 'selection without a background');
      // Tab closes the list and goes on to the next field, not into the list.
      await page.keyboard.press('Tab');
      check(!(await page.locator('ul.quorSFSuggest').isVisible()), 'list still open after Tab');
      check(await page.evaluate(() => !document.activeElement.closest('ul.quorSFSuggest')),
        'focus inside the list');
      await input.focus();
      await input.press('End');
      await input.pressSequentially('a', { delay: 30 });
      await page.locator('#quorTF input[name=q]').press('Backspace');
      await items.first().waitFor();
      await page.keyboard.press('ArrowDown');
      await Promise.all([page.waitForURL(/\/Wikipedia\/A\//), page.keyboard.press('Enter')]);
    },
  },
  {
    name: 'book-chapters',
    async run(page, base) {
      await page.goto(`${base}/Wikipedia/M/Buch/Kapitel+1`);
      const next = page.locator('a[rel=next]').first();
      await Promise.all([page.waitForURL(/Kapitel\+2$/), next.click()]);
      check((await page.title()).startsWith('Buch/Kapitel 2'), `next led to "${await page.title()}"`);
      await Promise.all([page.waitForURL(/Kapitel\+1$/), page.locator('a[rel=prev]').first().click()]);
      await page.screenshot({ path: join(outDir, 'book-chapter.png') });
      await page.goto(`${base}/Debian-Referenz/M/Debian-Referenz/Vorwort`);
      await Promise.all([
        page.waitForURL(/Kapitel\+1/),
        page.locator('a[rel=next]').first().click(),
      ]);
    },
  },
  {
    name: 'mail-form-wrong-code',
    async run(page, base) {
      await page.goto(`${base}/Wikipedia/A/Quorbach`);
      await Promise.all([page.waitForURL(/\/0\/EMail\?/), page.click('.quorTXMail a')]);
      const captcha = page.locator('img[alt=Captcha]');
      await captcha.waitFor();
      check(await captcha.evaluate((i) => i.complete && i.naturalWidth === 200), 'no captcha');
      await page.fill('input[name=frad]', 'leser@example.org');
      await page.fill('input[name=ownad]', 'absender@example.org');
      await page.fill('input[name=code]', '1234');
      // The form is posted: the answer comes to /Quor/0/EMail, and no address is in the URL.
      await Promise.all([
        page.waitForResponse((r) => r.url().endsWith('/Quor/0/EMail') &&
          r.request().method() === 'POST'),
        page.click('input[value="E-Mail abschicken"]'),
      ]);
      await page.waitForLoadState('load');
      check(!page.url().includes('example.org'), `address in the URL ${page.url()}`);
      const warning = await text(page, '.quorEXWarning');
      check(warning === 'Der Sicherheitscode war ungültig.', `warning "${warning}"`);
      check(await page.locator('input[name=frad]').inputValue() === 'leser@example.org',
        'recipient not kept');
    },
  },
];

async function main() {
  const server = startServer();
  const port = await server.port;
  const base = `http://localhost:${port}`;
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--no-first-run', '--disable-sync'],
  });
  let failed = 0;
  try {
    for (const scenario of scenarios) {
      if (only && scenario.name !== only) continue;
      const context = await browser.newContext({
        viewport: scenario.viewport ?? { width: 1200, height: 900 },
        isMobile: scenario.phone ?? false,
        hasTouch: scenario.phone ?? false,
      });
      const page = await context.newPage();
      page.setDefaultTimeout(15000);
      const problems = [];
      page.on('pageerror', (error) => problems.push(`script error: ${error.message}`));
      page.on('requestfailed', (request) => {
        // A suggestion request still open when the page moves on is cancelled, not failed.
        const error = request.failure()?.errorText;
        if (request.resourceType() === 'xhr' && error === 'net::ERR_ABORTED') return;
        problems.push(`request failed: ${request.url()} ${error}`);
      });
      page.on('response', (response) => {
        const expected = (scenario.expectFailures ?? []).some((part) => response.url().includes(part));
        if (response.status() >= 400 && !expected)
          problems.push(`${response.status()} for ${response.url()}`);
      });
      try {
        await scenario.run(page, base);
        if (problems.length) throw new Error(problems.join('\n'));
        console.log(`ok   ${scenario.name}`);
      } catch (error) {
        failed++;
        console.log(`FAIL ${scenario.name}: ${error.message}\n     at ${page.url()}`);
      }
      await page.screenshot({ path: join(outDir, `${scenario.name}.png`) })
        .catch(() => {});
      await context.close();
    }
  } finally {
    await browser.close();
    server.child.kill('SIGTERM');
  }
  const code = server.child.exitCode ??
    await new Promise((resolve) => server.child.on('exit', (c) => resolve(c)));
  if (code !== 0) {
    console.log(`FAIL quorserver exited with ${code}`);
    failed++;
  }
  console.log(`${failed ? failed + ' failed' : 'all passed'}; screenshots in ${outDir}`);
  process.exit(failed ? 1 : 0);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
