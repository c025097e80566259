'use strict';
// The end of the automatic run: what each stage recorded at the site and what
// setuptool reported, then the app is asked to finish.
(async () => {
  const q = Flow.query();
  const ctx = Flow.readContext(q);
  Flow.renderHeader(ctx.pid);

  let records = [];
  let events = [];
  try {
    records = (await Flow.fetchJson('/demo/status?pid=' + encodeURIComponent(ctx.pid))).events.map((e) => e.params);
    events = await Flow.fetchEvents(ctx.pid, 0);
  } catch (e) {
    Flow.showError(`The site's records cannot be read: ${e.message}`);
  }

  const finals = new Map();
  for (const record of records) {
    if (record.phase === 'finished') finals.set(record.stage, record);
  }
  const rows = Flow.byId('stages').tBodies[0];
  let ok = events.length > 0;
  for (const plan of Flow.AUTO_PLAN) {
    const record = finals.get(plan.stage);
    const passed = !!record && record.ok === '1';
    ok = ok && passed;
    const details = record ? [record.productState, record.version, record.failReason]
      .concat(record.percents ? [`${record.percents} %`] : []).filter((x) => x).join(', ') : 'not reached';
    rows.append(Flow.el('tr', { class: passed ? 'ok' : 'bad' },
      Flow.el('td', null, plan.stage), Flow.el('td', null, record ? record.result || '' : '—'), Flow.el('td', null, details)));
  }
  const installed = finals.get('installed-state');
  const version = installed && installed.productState === 'Installed' ? installed.version : '';
  Flow.byId('facts').replaceWith(Flow.definitionList([
    ['Installed version', version || 'none'],
    ['Report events received', String(events.length)],
    ['pid', ctx.pid],
  ]));
  const verdict = Flow.byId('verdict');
  verdict.textContent = ok ? 'Install, state and uninstall all succeeded' : 'The automatic run failed';
  verdict.className = ok ? 'ok' : 'bad';

  await Flow.postStage('summary', { pid: ctx.pid, ok: ok ? 1 : 0, version, events: events.length });
  if (ctx.auto) {
    Flow.setStatus('The installer app will be asked to finish.');
    await Flow.holdStage(ctx, 'summary');
    await Flow.runCommand('finish', Flow.manualContext(ctx));
  }
})();
