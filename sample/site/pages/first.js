'use strict';
// The first installation page: shows the machine description the app sent and
// offers the commands; in the automatic run it starts the run.
(async () => {
  const q = Flow.query();
  const ctx = Flow.readContext(q);
  const fixed = ['agentId', 'version', 'os', 'lang'];
  const accounts = [];
  const extra = [];
  for (const [key, value] of q.pairs) {
    const account = /^account\[(.*)\]$/.exec(key);
    if (account) accounts.push([account[1], value]);
    else if (!fixed.includes(key)) extra.push([key, value]);
  }
  // The app escapes the OS text once more than the other values.
  const machine = {
    agentId: q.get('agentId'),
    version: q.get('version'),
    os: Flow.decode(q.get('os')),
    lang: q.get('lang'),
  };
  Flow.rememberMachine(machine);
  Flow.renderHeader('');

  Flow.byId('machine').replaceWith(Flow.definitionList([
    ['Agent id', machine.agentId], ['App version', machine.version],
    ['Operating system', machine.os], ['Language', machine.lang],
  ]));
  const list = Flow.byId('accounts');
  for (const [uuid, name] of accounts) {
    list.append(Flow.el('li', null, Flow.el('strong', null, name), ' ', Flow.el('code', null, uuid)));
  }
  if (!accounts.length) list.append(Flow.el('li', { class: 'note' }, 'No accounts were sent.'));
  Flow.byId('extra').replaceWith(extra.length ? Flow.definitionList(extra) : Flow.el('p', { class: 'note' }, 'None.'));
  Flow.renderButtons(ctx);

  await Flow.postStage('first-page', Object.assign({ accounts: accounts.length, auto: ctx.auto ? 1 : 0 }, machine));
  if (ctx.auto) {
    Flow.setStatus('Automatic run: install, get state, uninstall, get state.');
    await Flow.continueAuto(ctx, 'first-page');
  }
})();
