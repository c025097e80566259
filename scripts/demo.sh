#!/usr/bin/env bash
# Builds setuptool and the sample site, runs one setuptool command that reports
# to the site, then shows the tool's process log and the events the site received.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/install-deps.sh"

cmake -S "$root" -B "$root/build" >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target setuptool sample_site

work=$(mktemp -d)
site_pid=""
cleanup() {
  if [ -n "$site_pid" ]; then
    kill "$site_pid" 2>/dev/null || true
    wait "$site_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

"$root/build/bin/sample_site" >"$work/site.out" 2>&1 &
site_pid=$!
for _ in $(seq 100); do
  grep -q '^listening on ' "$work/site.out" && break
  sleep 0.1
done
site=$(sed -n 's/^listening on \(http:[^ ]*\)$/\1/p' "$work/site.out")
[ -n "$site" ] || { echo "the sample site did not start:" >&2; cat "$work/site.out" >&2; exit 1; }

args=(command=print_installed_product_info agentId=demo "targetDir=$work/product" "reportUrl=${site}report")
echo "== build/bin/setuptool ${args[*]}"
status=0
"$root/build/bin/setuptool" "${args[@]}" >"$work/tool.out" 2>"$work/tool.err" || status=$?

echo "== process log (standard output)"
cat "$work/tool.out"
echo
echo "== standard error"
cat "$work/tool.err"
echo "== exit status: $status"
echo "== events received by the site at ${site}report"
curl --silent "${site}events" | grep -o '"query":"[^"]*"' | sed 's/^"query":"\(.*\)"$/\1/'
