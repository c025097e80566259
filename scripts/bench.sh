#!/usr/bin/env bash
# Benchmarks: setuptool and setupapp measured side by side with a baseline in
# the same run, against the sample site on 127.0.0.1, printed as one table.
#
#   bash scripts/bench.sh [--quick] [--build-dir DIR]
#
# Every figure is compared with its baseline pair by pair (A and B
# alternating over the runs) and given as medians and the median ratio, since
# the machine is shared and single times mean little. --quick uses small
# sizes and one run each: it only shows that the benchmark still works.
# --build-dir uses a build that is already there and builds nothing.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
quick=0
build=''
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --build-dir) build=$(cd "$2" && pwd); shift ;;
    *) echo "usage: bash scripts/bench.sh [--quick] [--build-dir DIR]" >&2; exit 2 ;;
  esac
  shift
done

die() {
  printf 'bench: FAILED: %s\n' "$*" >&2
  exit 1
}
say() { printf '== %s\n' "$*" >&2; }
# shellcheck source=lib/sample_run.sh
. "$root/scripts/lib/sample_run.sh"

if [ -z "$build" ]; then
  build=$root/build
  bash "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" >/dev/null
  cmake --build "$build" -j2 --target setuptool sample_site sample_product setupapp_bundle bench_programs
fi
bin=$build/bin
tool=$bin/setuptool
for f in "$tool" "$bin/sample_site" "$bin/setupapp.app/Contents/MacOS/setupapp" "$bin/bench_pair" \
  "$bin/bench_event" "$bin/bench_keeper" "$bin/bench_startup" "$bin/bench_webview" "$bin/bench_empty_poco" \
  "$build/sample/product/archive.mac.tar.gz"; do
  [ -e "$f" ] || die "missing $f (build the project first)"
done

# Sizes (MB of payload) and runs per figure.
if [ "$quick" = 1 ]; then
  big_mb=2 growth_mb=(1 2 4) keeper_files=(10 30 100)
  runs_install=1 runs_growth=(1 1 1) runs_event=2 runs_query=2 runs_app=1 runs_keeper=1
else
  big_mb=200 growth_mb=(10 100 1000) keeper_files=(10 100 1000)
  runs_install=5 runs_growth=(5 3 2) runs_event=40 runs_query=40 runs_app=5 runs_keeper=5
fi

# --- what we start, and remove, on every way out -----------------------------
work=$build/bench-run
site_pid='' xvfb_pid=''
finish() {
  local pid
  for pid in "$xvfb_pid" "$site_pid"; do
    [ -n "$pid" ] || continue
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT TERM
rm -rf "$work"
mkdir -p "$work/product" "$work/tmp"
# setuptool's temporary copies and downloads stay in the run's folder.
export TMPDIR=$work/tmp

say "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), $(df -h --output=avail "$build" | tail -1 | tr -d ' ') free"

# --- archives: the sample product plus a payload, half random, half text -----
cp "$build/sample/product/config.mac.xml" "$work/product/config.mac.xml"
mkdir -p "$work/stage"
tar -xzf "$build/sample/product/archive.mac.tar.gz" -C "$work/stage"
# One MB of log-like text; repeated, it compresses about as real logs do.
awk 'BEGIN { srand(7); while (n < 1048576) { l = sprintf("%06d INFO worker-%d request %08x done in %d ms\n", i++, int(rand()*16), int(rand()*4294967295), int(rand()*900)); printf "%s", l; n += length(l) } }' \
  >"$work/text-1mb"
truncate -s 1M "$work/text-1mb"

# make_archive MB: product/archive-<MB>.tar.gz with MB of payload.
make_archive() {
  local mb=$1 half=$(($1 * 1024 / 2)) stage=$work/stage-$1 i
  rm -rf "$stage"
  cp -a "$work/stage" "$stage"
  mkdir -p "$stage/payload"
  # Random half in files of at most 64 MB; text half in one log.
  for ((i = 0; half - i * 65536 > 0; i++)); do
    head -c $(((half - i * 65536 > 65536 ? 65536 : half - i * 65536) * 1024)) /dev/urandom >"$stage/payload/blob$i.bin"
  done
  for ((i = 0; i < (half + 1023) / 1024; i++)); do cat "$work/text-1mb"; done >"$stage/payload/agent.log"
  truncate -s "${half}K" "$stage/payload/agent.log"
  tar -cf - -C "$stage" . | gzip -1 >"$work/product/archive-$mb.tar.gz"
  rm -rf "$stage"
}
archive_mb() { awk "BEGIN { printf \"%.1f\", $(stat -c %s "$work/product/archive-$1.tar.gz") / 1048576 }"; }

say "starting the sample site"
start_sample_site "$bin/sample_site" "$work/site" --product-dir "$work/product"

# value KEY LINE: the value of KEY=value in a result line.
value() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }
# install_pair MB RUNS REPORT_URL [--mem]: setuptool install beside curl -o + tar -xzf of the same archive.
install_pair() {
  local mb=$1 runs=$2 report=$3 url=$site/product/archive-$1.tar.gz
  shift 3
  "$bin/bench_pair" --runs "$runs" "$@" \
    --prep-a "rm -rf '$work/ta'" --prep-b "rm -rf '$work/tb' && mkdir -p '$work/tb'" \
    -- "$tool" command=install agentId=bench pid=bench-install targetDir="$work/ta" \
    configTemplateUrl="$site/product/config.mac.xml" installerUrl="$url" reportUrl="$report" \
    -- /bin/bash -c "curl -s -o '$work/tb/archive.tar.gz' '$url' && tar -xzf '$work/tb/archive.tar.gz' -C '$work/tb'"
}

# --- install of the big archive -------------------------------------------------
say "install of a $big_mb MB archive, $runs_install runs"
make_archive "$big_mb"
big_archive=$(archive_mb "$big_mb")
install=$(install_pair "$big_mb" "$runs_install" "$site/report" --mem)
[ -x "$work/ta/remote_installer" ] && [ -s "$work/ta/qev/config.xml" ] || die "the install left no product"
say "the same without a report URL (no events sent), $runs_install runs"
silent=$(install_pair "$big_mb" "$runs_install" "")
curl -fsS "$site/control/reset" >/dev/null
"$tool" command=install agentId=bench pid=bench-count targetDir="$work/tc" \
  configTemplateUrl="$site/product/config.mac.xml" installerUrl="$site/product/archive-$big_mb.tar.gz" \
  reportUrl="$site/report" >/dev/null 2>&1
events=$(curl -fsS "$site/events?pid=bench-count" | jq '.events | length')
rm -rf "$work/ta" "$work/tb" "$work/tc" "$work/product/archive-$big_mb.tar.gz"

say "one report event, $runs_event runs"
# The event's curl writes its progress meter on standard error; keep it off the table.
event=$("$bin/bench_event" "$runs_event" "$site/report" 2>"$work/event.err")

say "print_installed_product_info without a product, $runs_query runs"
query=$("$bin/bench_pair" --runs "$runs_query" \
  -- "$tool" command=print_installed_product_info agentId=bench targetDir="$work/none" \
  -- /bin/bash -c true)
# The floor: a program that only loads the libraries setuptool links.
floor=$("$bin/bench_pair" --runs "$runs_query" -- "$bin/bench_empty_poco" -- /bin/bash -c true)
over_floor=$("$bin/bench_pair" --runs "$runs_query" \
  -- "$tool" command=print_installed_product_info agentId=bench targetDir="$work/none" \
  -- "$bin/bench_empty_poco")

# --- setupapp start-up -------------------------------------------------------------
say "setupapp start-up to the first page, $runs_app runs"
start_xvfb "$work"
cp -a "$bin/setupapp.app" "$work/setupapp.app"
mkdir -p "$work/home" "$work/runtime" && chmod 700 "$work/runtime"
# @FRONT@ is the recording front bench_startup puts before the site.
write_app_config "$work/installer_config.plist.in" installTool setuptool launchAsAdminTool launch_as_admin \
  firstInstallationPageUrl "@FRONT@/" analyticParams source=bench commandUrlPrefix "@FRONT@/command/" \
  agentId bench lang en targetDir "$work/app-target"
app=$(env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY -u XAUTHORITY \
  DISPLAY="$display" GDK_BACKEND=x11 NO_AT_BRIDGE=1 HOME="$work/home" \
  XDG_RUNTIME_DIR="$work/runtime" XDG_CACHE_HOME="$work/home/.cache" XDG_CONFIG_HOME="$work/home/.config" \
  XDG_DATA_HOME="$work/home/.local/share" \
  "$bin/bench_startup" --runs "$runs_app" --site "$site" \
  --write "$work/installer_config.plist.in" "$work/setupapp.app/Contents/MacOS/Tools/installer_config.plist" \
  -- "$work/setupapp.app/Contents/MacOS/setupapp" \
  -- "$bin/bench_webview" "@FRONT@/?agentId=bench&version=1.0.2256.4430&os=Linux&lang=en&source=bench")
kill "$xvfb_pid" 2>/dev/null || true
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=''

# --- how cost grows ---------------------------------------------------------------
growth=()
for i in "${!growth_mb[@]}"; do
  mb=${growth_mb[$i]}
  avail_mb=$(($(df --output=avail -k "$build" | tail -1) / 1024))
  # The archive, two unpacked copies and room to spare.
  if [ "$avail_mb" -lt $((mb * 4 + 1024)) ]; then
    say "install of $mb MB skipped: $avail_mb MB free"
    growth+=("skipped")
    continue
  fi
  say "install of a $mb MB archive, ${runs_growth[$i]} runs"
  make_archive "$mb"
  growth+=("$(install_pair "$mb" "${runs_growth[$i]}" "$site/report") archive_mb=$(archive_mb "$mb")")
  rm -rf "$work/ta" "$work/tb" "$work/product/archive-$mb.tar.gz"
done

say "keeper store and restore, $runs_keeper runs"
keeper=$("$bin/bench_keeper" "$work/keeper" "$runs_keeper" "${keeper_files[@]}")

# --- the table ----------------------------------------------------------------------------
# verdict RATIO GOAL: whether RATIO <= GOAL.
verdict() {
  if [ "$quick" = 1 ]; then echo "(quick run)"; elif awk "BEGIN { exit !($1 <= $2) }"; then echo "met"; else echo "MISSED"; fi
}
ms_to_s() { awk "BEGIN { printf \"%.2f s\", $1 / 1000 }"; }
mb() { awk "BEGIN { printf \"%.1f MB\", $1 / 1024 }"; }
per_mb() { awk "BEGIN { printf \"%.1f ms/MB\", $1 / $2 }"; }

{
  echo
  echo "== qev benchmark table ($([ "$quick" = 1 ] && echo "quick run: small sizes, one run each; figures not meaningful" || echo "full run"))"
  echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg); medians of alternating A/B runs; ratio = median of per-pair A/B"
  echo
  echo "| figure | measured | baseline | ratio | goal | |"
  echo "|---|---|---|---|---|---|"
  r=$(value ratio "$install")
  echo "| install, $big_mb MB payload ($big_archive MB archive, $events report events), $(value runs "$install") runs | $(ms_to_s "$(value a_ms "$install")") | $(ms_to_s "$(value b_ms "$install")") curl -o + tar -xzf | $r | ≤ 1.05 | $(verdict "$r" 1.05) |"
  echo "| (detail) the same install without a report URL: no events, $(value runs "$silent") runs | $(ms_to_s "$(value a_ms "$silent")") | $(ms_to_s "$(value b_ms "$silent")") curl -o + tar -xzf | $(value ratio "$silent") | — | |"
  r=$(value ratio "$event")
  echo "| one report event, $(value runs "$event") runs | $(value a_ms "$event") ms | $(value b_ms "$event") ms bash -c \"curl -s URL\" | $r | ≤ 1.3 | $(verdict "$r" 1.3) |"
  r=$(value ratio "$query")
  echo "| print_installed_product_info, no product, $(value runs "$query") runs | $(value a_ms "$query") ms | $(value b_ms "$query") ms bash -c true | $r | ≤ 3 | $(verdict "$r" 3) |"
  echo "| (floor) an empty program linked with Poco Util, XML, Foundation, $(value runs "$floor") runs | $(value a_ms "$floor") ms | $(value b_ms "$floor") ms bash -c true | $(value ratio "$floor") | — | |"
  echo "| (floor) print_installed_product_info beside that empty program, $(value runs "$over_floor") runs | $(value a_ms "$over_floor") ms | $(value b_ms "$over_floor") ms empty Poco program | $(value ratio "$over_floor") | — | |"
  r=$(value ratio "$app")
  echo "| setupapp launch to first page request, $(value runs "$app") runs | $(value a_ms "$app") ms | $(value b_ms "$app") ms minimal WebKitGTK window | $r | ≤ 1.2 | $(verdict "$r" 1.2) |"
  self_kb=$(value mem_self_kb "$install")
  echo "| setuptool peak RSS during the $big_mb MB install | $(mb "$self_kb") tool itself; children: largest $(mb "$(value mem_child_kb "$install")") ($(value mem_child_name "$install")) | — | — | ≤ 10 MB | $(verdict "$self_kb" 10240) |"
  echo "| setupapp peak RSS on the first page (UI + web process) | $(mb "$(value a_kb "$app")") ($(mb "$(value a_ui_kb "$app")") + $(mb "$(value a_web_kb "$app")"); network process $(mb "$(value a_net_kb "$app")") apart) | $(mb "$(value b_kb "$app")") ($(mb "$(value b_ui_kb "$app")") + $(mb "$(value b_web_kb "$app")")) minimal window | $(value mem_ratio "$app") | report | |"
  # Beside the time per MB, the cost of each MB added since the size before
  # (the fixed part of an install, its events above all, drops out of it).
  prev=''
  for i in "${!growth_mb[@]}"; do
    g=${growth[$i]}
    if [ "$g" = skipped ]; then
      echo "| install, ${growth_mb[$i]} MB payload | skipped: not enough free disk space | | | flat per MB | |"
      prev=''
      continue
    fi
    a=$(value a_ms "$g") b=$(value b_ms "$g") mb_now=${growth_mb[$i]} extra_a='' extra_b=''
    if [ -n "$prev" ]; then
      read -r mb_prev a_prev b_prev <<<"$prev"
      extra_a="; each added MB $(per_mb "$(awk "BEGIN { print $a - $a_prev }")" $((mb_now - mb_prev)))"
      extra_b="; each added MB $(per_mb "$(awk "BEGIN { print $b - $b_prev }")" $((mb_now - mb_prev)))"
    fi
    echo "| install, $mb_now MB payload ($(value archive_mb "$g") MB archive), $(value runs "$g") runs | $(ms_to_s "$a"), $(per_mb "$a" "$mb_now")$extra_a | $(ms_to_s "$b"), $(per_mb "$b" "$mb_now")$extra_b | $(value ratio "$g") | flat per MB | |"
    prev="$mb_now $a $b"
  done
  while read -r line; do
    [ -n "$line" ] || continue
    echo "| keeper, $(value files "$line") files, $runs_keeper runs | store $(value store_ms "$line") ms: $(value store_us_per_file "$line") µs/file ($(value store_cpu_us_per_file "$line") CPU); restore $(value restore_ms "$line") ms: $(value restore_us_per_file "$line") µs/file ($(value restore_cpu_us_per_file "$line") CPU) | — | — | flat per file | |"
  done <<<"$keeper"
} | tee "$build/bench-table.md"
