'use strict';
// Shared by the installation pages: the site's addresses, the command URLs the
// installer app executes, the context carried from page to page, the automatic
// run, the run view fed by setuptool's report events, and the stage records the
// site keeps for demos and tests.
//
// The pages never learn the app's pid from the first page: it arrives with
// every callback URL. A command that starts setuptool therefore needs a
// callback first; without a pid the page asks for the state and runs the
// command from that answer (see runCommand).
const Flow = (() => {
  const SITE = location.origin;
  const COMMAND_PAGE = SITE + '/command/';
  const CALLBACK_PAGE = SITE + '/callback/';
  const SUMMARY_PAGE = SITE + '/summary.html';
  const CONFIG_TEMPLATE_URL = SITE + '/product/config.mac.xml';
  const INSTALLER_URL = SITE + '/product/archive.mac.tar.gz';
  const REPORT_URL = SITE + '/report';

  // Commands that start setuptool: the app sends no answer, the outcome
  // arrives at the site as report events carrying the app's pid.
  const TOOL_COMMANDS = ['install', 'upgrade', 'repair', 'uninstall'];
  const PRODUCT_COMMANDS = ['install', 'upgrade', 'repair'];

  const BUTTONS = [
    ['install', 'Install'], ['upgrade', 'Upgrade'], ['repair', 'Repair'],
    ['uninstall', 'Uninstall'], ['getstate', 'Get state'],
    ['getbrowsers', 'Get browsers'], ['cancel', 'Cancel'], ['hide', 'Hide'],
    ['finish', 'Finish'],
  ];

  // The automatic run, one page of the flow per entry; `expect` is the
  // product state the answer must report.
  const AUTO_PLAN = [
    { command: 'getstate', stage: 'initial-state' },
    { command: 'install', stage: 'install' },
    { command: 'getstate', stage: 'installed-state', expect: 'Installed' },
    { command: 'uninstall', stage: 'uninstall' },
    { command: 'getstate', stage: 'uninstalled-state', expect: 'NotInstalled' },
  ];

  // The site's own keys in command and callback URLs. The app reads none of
  // them and appends its own (pid, agentId, action, event, result, answer)
  // after them.
  const CONTEXT_KEYS = ['auto', 'pause', 'hold', 'step', 'then', 'after', 'since'];
  const APP_CALLBACK_KEYS = ['pid', 'agentId', 'action', 'event', 'result'];
  const DEFAULT_PAUSE_MS = 1500;
  // How long a held stage waits for the viewer's "seen" record at most.
  const HOLD_LIMIT_MS = 20000;

  function decode(text) {
    try {
      return decodeURIComponent(text);
    } catch (e) {
      return text;
    }
  }

  // The query as the app reads it: "&"-separated pairs, "%XX" escapes decoded,
  // "+" kept as a plus sign. Pairs keep their order; get() gives the later of
  // two equal keys, as the app does.
  function parseQuery(search) {
    const pairs = [];
    for (const part of search.replace(/^\?/, '').split('&')) {
      const eq = part.indexOf('=');
      const key = decode(eq < 0 ? part : part.slice(0, eq));
      if (!key) continue;
      pairs.push([key, eq < 0 ? '' : decode(part.slice(eq + 1))]);
    }
    const map = new Map(pairs);
    return { pairs, get: (key) => (map.has(key) ? map.get(key) : '') };
  }

  function buildQuery(pairs) {
    return pairs.map(([k, v]) => encodeURIComponent(k) + '=' + encodeURIComponent(v)).join('&');
  }

  function query() {
    return parseQuery(location.search);
  }

  function readContext(q) {
    const pause = Number.parseInt(q.get('pause'), 10);
    const step = Number.parseInt(q.get('step'), 10);
    return {
      auto: q.get('auto') === '1',
      pause: Number.isFinite(pause) && pause >= 0 ? pause : DEFAULT_PAUSE_MS,
      hold: q.get('hold'),
      step: Number.isFinite(step) ? step : -1,
      then: q.get('then'),
      after: q.get('after'),
      since: q.get('since'),
      pid: q.get('pid'),
    };
  }

  function contextPairs(ctx) {
    const pairs = [];
    if (ctx.auto) pairs.push(['auto', '1'], ['pause', String(ctx.pause)]);
    if (ctx.auto && ctx.hold) pairs.push(['hold', ctx.hold]);
    if (ctx.step >= 0) pairs.push(['step', String(ctx.step)]);
    for (const key of ['then', 'after', 'since']) {
      if (ctx[key]) pairs.push([key, ctx[key]]);
    }
    return pairs;
  }

  function isToolCommand(word) {
    return TOOL_COMMANDS.includes(word.toLowerCase());
  }

  function commandUrl(word, ctx) {
    const pairs = [['command', word]];
    if (PRODUCT_COMMANDS.includes(word)) {
      pairs.push(['configTemplateUrl', CONFIG_TEMPLATE_URL], ['installerUrl', INSTALLER_URL]);
    }
    if (TOOL_COMMANDS.includes(word)) pairs.push(['reportUrl', REPORT_URL]);
    const back = contextPairs(ctx);
    pairs.push(['callbackUrl', CALLBACK_PAGE + (back.length ? '?' + buildQuery(back) : '')]);
    // For the command page itself.
    if (ctx.pid) pairs.push(['pid', ctx.pid]);
    pairs.push(...back);
    return COMMAND_PAGE + '?' + buildQuery(pairs);
  }

  function summaryUrl(ctx) {
    return SUMMARY_PAGE + '?' + buildQuery([['pid', ctx.pid], ...contextPairs({ auto: ctx.auto, pause: ctx.pause, hold: ctx.hold, step: -1 })]);
  }

  function navigate(url) {
    location.assign(url);
  }

  function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
  }

  async function fetchJson(pathAndQuery) {
    const response = await fetch(pathAndQuery, { cache: 'no-store' });
    if (!response.ok) throw new Error(`${pathAndQuery} answered ${response.status}`);
    return response.json();
  }

  // The report events the site received for a pid, after sequence number since.
  async function fetchEvents(pid, since) {
    const list = await fetchJson('/events?' + buildQuery([['pid', pid], ['since', String(since || 0)]]));
    return list.events;
  }

  async function lastEventSeq(pid) {
    const events = await fetchEvents(pid, 0);
    return events.length ? events[events.length - 1].seq : 0;
  }

  // The context of a command a person chose: no automatic run.
  function manualContext(ctx, changes) {
    return Object.assign({ auto: false, pause: ctx.pause, hold: '', step: -1, pid: ctx.pid }, changes || {});
  }

  function withContext(ctx, changes) {
    return Object.assign({}, ctx, changes);
  }

  // Navigates to the command page of `word`. A command that starts setuptool
  // needs the app's pid, to follow that run's events: without one the page
  // asks for the state first and the answer, which carries the pid, runs the
  // command. With one, `since` marks the newest event of that pid, so the
  // command page follows only the run it starts.
  async function runCommand(word, ctx) {
    if (isToolCommand(word) && !ctx.pid) {
      navigate(commandUrl('getstate', withContext(ctx, { then: word, after: '', since: '' })));
      return;
    }
    let since = ctx.since;
    if (isToolCommand(word)) {
      try {
        since = String(await lastEventSeq(ctx.pid));
      } catch (e) {
        showError(`The site's event list cannot be read: ${e.message}`);
        return;
      }
    }
    navigate(commandUrl(word, withContext(ctx, { then: '', since })));
  }

  // Resolves once what the page shows now has been painted, so a screenshot
  // taken on the record shows it; a hidden window paints nothing, hence the
  // time limit.
  async function painted() {
    if (document.readyState !== 'complete') {
      await new Promise((resolve) => window.addEventListener('load', resolve, { once: true }));
    }
    const frames = new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    await Promise.race([frames, sleep(250)]);
  }

  // A stage record for demos and tests (GET /demo/stage?...), sent once the
  // page shows the stage. Best effort: the flow goes on whether or not the
  // site keeps it.
  async function postStage(stage, fields) {
    await painted();
    const pairs = [['stage', stage]];
    for (const [key, value] of Object.entries(fields)) {
      if (value !== undefined && value !== null) pairs.push([key, String(value)]);
    }
    try {
      await fetch('/demo/stage?' + buildQuery(pairs), { cache: 'no-store' });
    } catch (e) {
      // Nothing to do: the page itself shows what happened.
    }
  }

  function planEntry(ctx) {
    return ctx.auto ? AUTO_PLAN[ctx.step] : undefined;
  }

  // Keeps a stage of the automatic run on screen: for the pause, and, when the
  // context's "hold" list names the stage, until a viewer such as the demo's
  // screenshot taker records that it has seen it (/demo/stage?stage=seen&of=
  // <stage>), for HOLD_LIMIT_MS at most.
  async function holdStage(ctx, stage) {
    await sleep(ctx.pause);
    if (!ctx.auto || !ctx.hold.split(',').includes(stage)) return;
    const deadline = Date.now() + HOLD_LIMIT_MS;
    while (Date.now() < deadline) {
      try {
        const records = (await fetchJson('/demo/status')).events;
        if (records.some((r) => r.params.stage === 'seen' && r.params.of === stage)) return;
      } catch (e) {
        // Keep waiting until the limit.
      }
      await sleep(200);
    }
  }

  // The next page of the automatic run, once the current stage was held.
  async function continueAuto(ctx, stage, changes) {
    await holdStage(ctx, stage);
    const step = ctx.step + 1;
    if (step >= AUTO_PLAN.length) {
      navigate(summaryUrl(ctx));
      return;
    }
    await runCommand(AUTO_PLAN[step].command,
      withContext(ctx, Object.assign({ step, then: '', after: '', since: '' }, changes || {})));
  }

  // A failed stage ends the automatic run: the summary tells what went wrong.
  async function abortAuto(ctx, stage) {
    await holdStage(ctx, stage);
    navigate(summaryUrl(ctx));
  }

  // --- rendering ------------------------------------------------------------

  function el(tag, attrs, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(attrs || {})) {
      if (key === 'class') node.className = value;
      else node.setAttribute(key, value);
    }
    for (const child of children) {
      if (child === null || child === undefined) continue;
      node.append(child instanceof Node ? child : String(child));
    }
    return node;
  }

  function byId(id) {
    return document.getElementById(id);
  }

  function setStatus(text) {
    const node = byId('status');
    if (node) node.textContent = text;
  }

  function showError(text) {
    const node = byId('error');
    if (!node) return;
    node.textContent = text;
    node.hidden = false;
  }

  function definitionList(pairs) {
    const list = el('dl');
    for (const [name, value] of pairs) {
      list.append(el('dt', null, name), el('dd', null, value === '' ? '(empty)' : value));
    }
    return list;
  }

  // The machine the first page described, kept for the later pages' header.
  function rememberMachine(machine) {
    try {
      sessionStorage.setItem('qev.machine', JSON.stringify(machine));
    } catch (e) {
      // Storage may be off; the header then shows less.
    }
  }

  function renderHeader(pid) {
    const node = byId('session');
    if (!node) return;
    let machine = {};
    try {
      machine = JSON.parse(sessionStorage.getItem('qev.machine') || '{}');
    } catch (e) {
      machine = {};
    }
    const parts = [];
    if (machine.agentId) parts.push(`agent ${machine.agentId}`);
    if (machine.version) parts.push(`app ${machine.version}`);
    if (machine.os) parts.push(machine.os);
    parts.push(pid ? `pid ${pid}` : 'pid not known yet');
    node.textContent = parts.join(' · ');
  }

  // The command buttons. In the automatic run they are shown but disabled.
  function renderButtons(ctx) {
    const nav = byId('commands');
    if (!nav) return;
    nav.replaceChildren();
    for (const [word, label] of BUTTONS) {
      const button = el('button', { type: 'button', 'data-command': word }, label);
      if (ctx.auto) button.disabled = true;
      button.addEventListener('click', () => {
        for (const b of nav.querySelectorAll('button')) b.disabled = true;
        setStatus(`Sending “${word}” to the installer app…`);
        runCommand(word, manualContext(ctx));
      });
      nav.append(button);
    }
    if (ctx.auto) nav.append(el('p', { class: 'note' }, 'Automatic run: the page presses the buttons itself.'));
  }

  // A setuptool run as its report events tell it: progress bar, current text,
  // log lines and the final result.
  class RunView {
    constructor(container, title) {
      this.fill = el('div', { class: 'fill' });
      this.bar = el('div', { class: 'bar', role: 'progressbar', 'aria-valuemin': '0', 'aria-valuemax': '100' }, this.fill);
      this.percentsText = el('span', { class: 'percents' }, '0 %');
      this.text = el('p', { class: 'progress-text' }, 'Waiting for setuptool to report…');
      this.result = el('p', { class: 'result', hidden: '' });
      this.log = el('ol', { class: 'log' });
      container.append(el('section', { class: 'card run' },
        el('h2', null, title), el('div', { class: 'bar-row' }, this.bar, this.percentsText),
        this.text, this.result, el('h3', null, 'Log'), this.log));
      this.percents = null;
      this.outcome = null;
      this.reason = '';
      this.count = 0;
      this.setPercents(0);
    }

    setPercents(percents) {
      const value = Math.max(0, Math.min(100, percents));
      this.fill.style.width = `${value}%`;
      this.bar.setAttribute('aria-valuenow', String(value));
      this.percentsText.textContent = `${value} %`;
    }

    // One report event (its decoded params); returns true when it ends the run.
    add(params) {
      this.count += 1;
      switch (params.event) {
        case 'started':
          this.text.textContent = 'setuptool started.';
          return false;
        case 'progress': {
          const percents = Number.parseInt(params.percents, 10);
          if (Number.isFinite(percents)) {
            this.percents = percents;
            this.setPercents(percents);
          }
          if (params.text) this.text.textContent = params.text;
          return false;
        }
        case 'log':
          this.log.append(el('li', { class: `level-${params.level || 'info'}` }, params.text || ''));
          this.log.scrollTop = this.log.scrollHeight;
          return false;
        case 'finished':
          this.finish(params.result || 'failed', params.failReason || '');
          return true;
        case 'cancelled':
          this.finish('cancelled', '');
          return true;
        default:
          return false;
      }
    }

    finish(outcome, reason) {
      this.outcome = outcome;
      this.reason = reason;
      this.result.hidden = false;
      this.result.className = `result ${outcome === 'success' ? 'ok' : 'bad'}`;
      this.result.replaceChildren(`Result: ${outcome}`);
      if (reason) this.result.append(el('pre', null, reason));
    }

    succeeded() {
      return this.outcome === 'success' && this.percents === 100;
    }
  }

  return {
    APP_CALLBACK_KEYS, AUTO_PLAN, CONTEXT_KEYS,
    abortAuto, byId, continueAuto, decode, definitionList, el, fetchEvents, fetchJson, holdStage,
    isToolCommand, manualContext, navigate, parseQuery, planEntry, postStage, query, readContext,
    rememberMachine, renderButtons, renderHeader, runCommand, setStatus, showError,
    sleep, summaryUrl, RunView,
  };
})();
