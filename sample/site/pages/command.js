'use strict';
// The page behind every command URL. The app runs the command once this page
// has loaded. Commands that answer bring the callback page; for the commands
// that start setuptool this page follows the run through the report events the
// site received for the app's pid, then asks for the product state.
(async () => {
  const POLL_MS = 300;
  // setuptool starts within seconds once the app has run the command, unless
  // the elevation tool waits for the user's password; without a first event
  // by then the command probably did not run (wrong command URL prefix,
  // elevation refused, setuptool missing). The automatic run gives up then;
  // a person is told and the page keeps watching.
  const START_TIMEOUT_MS = 60000;
  const STALL_TIMEOUT_MS = 300000;
  const ANSWER_TIMEOUT_MS = 30000;
  const AFTER_RUN_MS = 1500;

  const q = Flow.query();
  const ctx = Flow.readContext(q);
  const word = q.get('command');
  const action = word.toLowerCase();
  const plan = Flow.planEntry(ctx);
  const stage = plan ? plan.stage : action;
  Flow.renderHeader(ctx.pid);
  Flow.byId('title').textContent = `Command “${word}”`;
  document.title = `qev agent — ${word}`;

  async function fail(message) {
    Flow.showError(message);
    Flow.setStatus('Stopped.');
    await Flow.postStage(stage, { pid: ctx.pid, phase: 'finished', result: 'failed', failReason: message, ok: 0 });
    if (ctx.auto) await Flow.abortAuto(ctx, stage);
  }

  if (!Flow.isToolCommand(action)) {
    // The app answers by loading the callback page; this page only waits.
    Flow.setStatus('working... waiting for the installer app to answer.');
    await Flow.sleep(ANSWER_TIMEOUT_MS);
    await fail(`The installer app did not answer “${word}” within ${ANSWER_TIMEOUT_MS / 1000} s. ` +
      `Is this page open in the installer app, with its command URL prefix set to ${location.origin}/command/?`);
    return;
  }
  if (!ctx.pid) {
    await fail('This page needs the pid of the installer app to follow setuptool; start the command from an installation page.');
    return;
  }

  const view = new Flow.RunView(Flow.byId('main'), `setuptool: ${action}`);
  Flow.setStatus('working... setuptool is being started.');
  let since = Number.parseInt(ctx.since, 10) || 0;
  let shownPercents = null;
  const startedAt = Date.now();
  let lastEventAt = startedAt;
  let started = false;
  let warned = false;

  for (;;) {
    let events = [];
    try {
      events = await Flow.fetchEvents(ctx.pid, since);
    } catch (e) {
      Flow.setStatus(`working... (the site's event list cannot be read: ${e.message})`);
    }
    for (const event of events) {
      since = Math.max(since, event.seq);
      const params = event.params;
      // The same pid also reports the product queries of getstate.
      if ((params.action || '').toLowerCase() !== action) continue;
      lastEventAt = Date.now();
      started = true;
      if (warned) Flow.byId('error').hidden = true;
      const done = view.add(params);
      if (view.percents !== shownPercents) {
        shownPercents = view.percents;
        await Flow.postStage(stage, { pid: ctx.pid, phase: 'progress', percents: shownPercents, text: params.text });
      }
      if (done) {
        await finished();
        return;
      }
    }
    if (!started && !warned && Date.now() - startedAt > START_TIMEOUT_MS) {
      const message = `No report from setuptool within ${START_TIMEOUT_MS / 1000} s. ` +
        `Is this page open in the installer app, with its command URL prefix set to ${location.origin}/command/?`;
      if (ctx.auto) {
        await fail(message);
        return;
      }
      Flow.showError(message);
      warned = true;
    }
    if (started && Date.now() - lastEventAt > STALL_TIMEOUT_MS) {
      await fail(`setuptool sent nothing for ${STALL_TIMEOUT_MS / 1000} s.`);
      return;
    }
    Flow.setStatus(started ? 'working...' : 'working... setuptool is being started.');
    await Flow.sleep(POLL_MS);
  }

  async function finished() {
    const ok = view.succeeded();
    Flow.setStatus(ok ? 'Done.' : `setuptool ended: ${view.outcome}.`);
    await Flow.postStage(stage, {
      pid: ctx.pid, phase: 'finished', result: view.outcome, failReason: view.reason, percents: view.percents,
      events: view.count, ok: ok ? 1 : 0,
    });
    if (ctx.auto) {
      if (ok) await Flow.continueAuto(ctx, stage, { after: action, since: ctx.since });
      else await Flow.abortAuto(ctx, stage);
      return;
    }
    Flow.setStatus('Asking the installer app for the product state…');
    await Flow.sleep(AFTER_RUN_MS);
    await Flow.runCommand('getstate', Flow.manualContext(ctx, { after: action, since: ctx.since }));
  }
})();
