'use strict';
// The page behind every callback URL: the app loads it with its answer to a
// command (pid, agentId, action, event, result and the answer's own pairs).
// It shows the answer and goes on with the flow.
(async () => {
  const q = Flow.query();
  const ctx = Flow.readContext(q);
  const word = q.get('action');
  const action = word.toLowerCase();
  const result = q.get('result');
  Flow.renderHeader(ctx.pid);
  Flow.byId('title').textContent = `The installer app answered “${word}”: ${result}`;
  document.title = `qev agent — ${word}`;

  const card = Flow.byId('answer');
  const answer = q.pairs.filter(([key]) => !Flow.APP_CALLBACK_KEYS.includes(key) && !Flow.CONTEXT_KEYS.includes(key));
  const productState = q.get('productState');
  const version = q.get('version');

  switch (action) {
    case 'getstate': {
      const installed = productState === 'Installed';
      card.append(Flow.el('p', { class: `state ${installed ? 'ok' : 'neutral'}` },
        installed ? `Installed, version ${version || 'unknown'}` : 'Not installed'));
      if (ctx.after) await showLastRun(card);
      break;
    }
    case 'getbrowsers': {
      const browsers = [];
      for (const [key, value] of answer) {
        const type = /^type\[(\d*)\]$/.exec(key);
        if (type && value) browsers.push([value, q.get(`version[${type[1]}]`)]);
      }
      card.append(browsers.length ? Flow.definitionList(browsers) : Flow.el('p', null, 'No browser was found.'));
      break;
    }
    case 'hide':
      card.append(Flow.el('p', null, 'The window was minimized.'));
      break;
    case 'cancel':
      card.append(Flow.el('p', null, 'Cancel was answered; a running setuptool is not stopped by it.'));
      break;
    case 'finish':
      card.append(Flow.el('p', null, 'The installer app is closing.'));
      Flow.byId('command-card').hidden = true;
      return;
    default:
      break;
  }
  if (answer.length) card.append(Flow.el('h3', null, 'Answer as received'), Flow.definitionList(answer));

  if (ctx.auto) {
    await autoStep();
    return;
  }
  if (ctx.then && action === 'getstate') {
    // The state was asked for to learn the pid; now run the command the user chose.
    Flow.setStatus(`Starting “${ctx.then}”…`);
    await Flow.runCommand(ctx.then, Flow.manualContext(ctx));
    return;
  }
  Flow.renderButtons(ctx);

  // The run that ended before this answer, from the events the site kept.
  async function showLastRun(container) {
    let events = [];
    try {
      events = await Flow.fetchEvents(ctx.pid, ctx.since);
    } catch (e) {
      Flow.showError(`The site's event list cannot be read: ${e.message}`);
      return;
    }
    const view = new Flow.RunView(container, `Last run: ${ctx.after}`);
    for (const event of events) {
      if ((event.params.action || '').toLowerCase() === ctx.after) view.add(event.params);
    }
  }

  async function autoStep() {
    Flow.renderButtons(ctx);
    const plan = Flow.planEntry(ctx);
    let ok = result === 'success' && !!plan && plan.command === action;
    if (ok && plan.expect) ok = productState === plan.expect;
    if (ok && plan.expect === 'Installed') ok = version !== '' && version !== 'unknown';
    const stage = plan ? plan.stage : action;
    await Flow.postStage(stage, { pid: ctx.pid, phase: 'finished', result, productState, version, ok: ok ? 1 : 0 });
    if (ok) {
      Flow.setStatus('Automatic run: next step in a moment…');
      await Flow.continueAuto(ctx, stage);
    } else {
      Flow.showError(plan && plan.expect ? `Expected the product state “${plan.expect}”.` : `Unexpected answer to step ${ctx.step}.`);
      await Flow.abortAuto(ctx, stage);
    }
  }
})();
