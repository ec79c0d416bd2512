// The live page in Debian's Chromium, step by step with the test that runs it: it prints a
// line when the page shows what a step waits for, and the test acts on it. Arguments: the
// page's address, then the ports texts of the working stations A and B and of the killed one.
// Without a killed one, it ends once both stations are shown alive and a record's text was
// shown as text. Ends with 0 when every step was seen, else 1 with the reason on stderr.
import { chromium } from 'playwright-core';

const [url, stationA, stationB, killed] = process.argv.slice(2);
const kWaitMs = 40000;
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox'],
});
let failure = null;
try {
  const page = await browser.newPage();
  const dialogs = [];
  page.on('dialog', dialog => { dialogs.push(dialog.message()); dialog.dismiss(); });
  const blocked = [];
  page.on('console', message => {
    if (message.text().includes('Content Security Policy')) blocked.push(message.text());
  });
  await page.goto(url);
  // Set once: a reload would lose it.
  await page.evaluate(() => { window.openedOnce = true; });

  const row = ports => page.locator('#stations tbody tr', { has: page.locator('td', { hasText: ports }) });
  const state = ports => row(ports).locator('td').nth(2);
  const lastDevices = page.locator('#devices tbody tr');

  await row(stationA).waitFor({ timeout: kWaitMs });
  await row(stationB).waitFor({ timeout: kWaitMs });
  await page.waitForFunction(
      ([a, b]) => [a, b].every(ports => [...document.querySelectorAll('#stations tbody tr')]
          .some(tr => tr.cells[1].textContent === ports &&
                      ['idle', 'working'].includes(tr.cells[2].textContent))),
      [stationA, stationB], { timeout: kWaitMs });
  if (killed) {
    await page.waitForFunction(
        ports => [...document.querySelectorAll('#stations tbody tr')]
            .some(tr => tr.cells[1].textContent === ports &&
                        tr.cells[2].textContent.startsWith('quiet since ')),
        killed, { timeout: kWaitMs });
  }
  console.log('stations shown');

  // A record's text is shown as text, never run as markup.
  const texts = await page.locator('#devices tbody td').allTextContents();
  if (!texts.some(text => text.includes('<script>'))) throw new Error('the text with <script> is not shown as text');
  if (dialogs.length) throw new Error('a script of the record ran: ' + dialogs.join(', '));
  if (await page.locator('script').count() !== 1) throw new Error('the record added a script element');
  if (killed) await followTheLine();
  if (blocked.length) throw new Error('the page broke its own policy: ' + blocked.join(', '));
  await page.screenshot({ path: process.env.SCREENSHOT || 'live.png', fullPage: true });

  // A device passed on station A, then station B stopped.
  async function followTheLine() {
    const before = await lastDevices.count();
    console.log('devices ' + before);
    await page.waitForFunction(
        count => {
          const rows = document.querySelectorAll('#devices tbody tr');
          return rows.length > count && rows[0].cells[5].textContent === '0';
        },
        before, { timeout: kWaitMs });
    const passed = await lastDevices.first().locator('td').allTextContents();
    console.log('device shown: ' + passed.join(' | '));
    if (!await page.evaluate(() => window.openedOnce === true)) throw new Error('the page was reloaded');

    await page.waitForFunction(
        ports => [...document.querySelectorAll('#stations tbody tr')]
            .some(tr => tr.cells[1].textContent === ports &&
                        tr.cells[2].textContent.startsWith('stopped at ')),
        stationB, { timeout: kWaitMs });
    console.log('stopped shown: ' + await state(stationB).textContent());
  }
} catch (error) {
  failure = error;
} finally {
  await browser.close();
}
if (failure) {
  console.error(String(failure.stack || failure));
  process.exit(1);
}
