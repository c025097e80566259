#!/usr/bin/env bash
# The end-to-end demo: builds setupapp, setuptool, the sample product and the
# sample site, starts the site on a free loopback port and runs a private copy
# of the app bundle against it, installing into a folder of the build tree.
#
# With a display (DISPLAY set) the app opens a window and you press the
# buttons; the demo ends when the app ends. Without one (or with
# QEV_DEMO_AUTO=1) the app runs under Xvfb and the pages run install, get
# state, uninstall and get state by themselves; the demo takes screenshots of
# the stages and ends with a summary. Either way it prints the report events
# as they arrive, stops everything it started and exits non-zero when a stage
# fails or the time runs out.
#
# Settings (environment): QEV_DEMO_AUTO=1 forces the automatic run;
# QEV_DEMO_TIMEOUT=<seconds> (default 240 automatic, 1800 in a window);
# QEV_BUILD_DIR=<dir> (default ./build).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QEV_BUILD_DIR:-$root/build}
demo=$build/demo
shots=$demo/screenshots

auto=0
if [ -z "${DISPLAY:-}" ] || [ "${QEV_DEMO_AUTO:-0}" = 1 ]; then auto=1; fi
if [ "$auto" = 1 ]; then timeout_s=${QEV_DEMO_TIMEOUT:-240}; else timeout_s=${QEV_DEMO_TIMEOUT:-1800}; fi

say() { printf '\n== %s\n' "$*"; }
# shellcheck source=lib/sample_run.sh
. "$root/scripts/lib/sample_run.sh"
die() {
  printf '\ndemo: FAILED: %s\n' "$*" >&2
  exit 1
}

# --- what we start, and stop on every way out ---------------------------------
site_pid='' xvfb_pid='' app_pid=''
stop_started() {
  local pid
  for pid in "$app_pid" "$xvfb_pid" "$site_pid"; do
    [ -n "$pid" ] || continue
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap stop_started EXIT
trap 'exit 130' INT TERM

# --- dependencies and build -----------------------------------------------------
say "Installing missing packages"
bash "$root/scripts/install-deps.sh"

say "Building"
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target setupapp_bundle sample_site sample_product
bundle=$build/bin/setupapp.app
[ -x "$bundle/Contents/MacOS/setupapp" ] || die "the build made no app bundle at $bundle"
[ -x "$bundle/Contents/MacOS/Tools/setuptool" ] || die "the app bundle holds no setuptool"

rm -rf "$demo"
mkdir -p "$shots" "$demo/target" "$demo/home" "$demo/runtime"
chmod 700 "$demo/runtime"

# --- the sample site --------------------------------------------------------------
say "Starting the sample site"
start_sample_site "$build/bin/sample_site" "$demo/site"
echo "site: $site/"
# A slow archive download keeps the progress bar in the middle for a while,
# so there is something to see (and to photograph).
curl -fsS "$site/control/fail?path=/product/archive.mac.tar.gz&mode=slow&chunk=64&delay_ms=80" >/dev/null

# --- a private copy of the app bundle -----------------------------------------------
app_copy=$demo/setupapp.app
cp -a "$bundle" "$app_copy"
tools=$app_copy/Contents/MacOS/Tools
target_dir=$demo/target/qev-agent
analytic='source=demo'
# The pages hold these stages on screen until the demo has photographed them.
held=first-page,installed-state,uninstalled-state,summary
[ "$auto" = 1 ] && analytic="source=demo&auto=1&pause=1000&hold=$held"
write_app_config "$tools/installer_config.plist" installTool setuptool launchAsAdminTool launch_as_admin \
  firstInstallationPageUrl "$site/" analyticParams "$analytic" commandUrlPrefix "$site/command/" \
  targetDir "$target_dir"
if [ "$(id -u)" -ne 0 ]; then
  # The product goes into the build tree, which is yours: the demo's copy runs
  # setuptool without asking for administrator rights.
  printf '#!/bin/sh\nexec "$@"\n' >"$tools/launch_as_admin"
  chmod 755 "$tools/launch_as_admin"
fi
echo "app bundle: $app_copy"
echo "product directory: $target_dir"

# --- a display ---------------------------------------------------------------------------
app_env=(NO_AT_BRIDGE=1 GDK_BACKEND=x11)
if [ "$auto" = 1 ]; then
  say "Starting Xvfb"
  start_xvfb "$demo"
  echo "display: $display"
  app_env+=(DISPLAY="$display" HOME="$demo/home" XDG_RUNTIME_DIR="$demo/runtime"
    XDG_CACHE_HOME="$demo/home/.cache" XDG_CONFIG_HOME="$demo/home/.config" XDG_DATA_HOME="$demo/home/.local/share")
fi

# --- the app, and what the site sees -------------------------------------------------------
say "Running the installer app ($([ "$auto" = 1 ] && echo "automatic run under Xvfb" || echo "in a window: press the buttons, close the window to end"))"
env "${app_env[@]}" "$app_copy/Contents/MacOS/setupapp" >"$demo/app.log" 2>&1 &
app_pid=$!

# shot NAME [STAGE]: a screenshot of the display; then the held STAGE may go
# on. The page records a stage once it has drawn it, but the window can show
# it a little later (a busy machine, or a new web process that paints its
# first page late), so the demo waits a moment and takes the screen again
# while it lacks the pages' dark header bar.
shot() {
  [ "$auto" = 1 ] || return 0
  local file=$shots/$1.png pixel=''
  for _ in $(seq 20); do
    sleep 0.5
    import -display "$display" -window root "$file" 2>>"$demo/import.log" || continue
    pixel=$(convert "$file" -format '%[hex:p{20,20}]' info: 2>/dev/null || true)
    [[ $pixel == 1D2430* ]] && break
  done
  if [[ $pixel == 1D2430* ]]; then
    echo "   (screenshot $file)"
  else
    echo "   (screenshot $file: the page was not on screen)"
  fi
  [ -z "${2:-}" ] || curl -fsS --max-time 5 "$site/demo/stage?stage=seen&of=$2" >/dev/null || true
}

event_seq=0 stage_seq=0 events_total=0 summary_ok='' installed_version='' failed_runs=0
progress_shot=0
json() { curl -fsS --max-time 5 "$site$1"; }

# New report events: one line each. The first line jq writes holds the
# newest sequence number, the number of events and of failed runs.
print_events() {
  local body last count failed line
  body=$(json "/events?since=$event_seq") || return 0
  {
    read -r last count failed
    while IFS= read -r line; do printf '%s\n' "$line"; done
  } < <(jq -r --argjson s "$event_seq" '
      "\(.events[-1].seq // $s) \(.events | length) \([.events[].params | select(.event == "finished" and .result != "success")] | length)",
      (.events[].params as $p | "  report  \($p.action // "?")  \($p.event // "?")  " +
        (if $p.event == "progress" then "\($p.percents)%  \($p.text // "")"
         elif $p.event == "log" then "[\($p.level // "")] \($p.text // "")"
         elif $p.event == "finished" then "\($p.result // "")  \($p.failReason // "")"
         else "" end) | gsub("\r?\n"; " | "))' <<<"$body")
  event_seq=$last
  events_total=$((events_total + count))
  failed_runs=$((failed_runs + failed))
}

# New stage records of the pages: printed, and a screenshot at each stage
# worth one. Fields are split at the unit separator, which no field holds.
print_stages() {
  local body stage phase percents ok state version line
  body=$(json "/demo/status?since=$stage_seq") || return 0
  while IFS=$'\x1f' read -r stage phase percents ok state version line; do
    [ "$phase" = progress ] || [ "$stage" = seen ] || printf '%s\n' "$line"
    case $stage/$phase in
      first-page/) shot 1-first-page first-page ;;
      install/progress)
        # From 20 on the (slowed) download holds the bar still for seconds.
        if [ "$progress_shot" = 0 ] && [[ $percents =~ ^[0-9]+$ ]] && [ "$percents" -ge 20 ] && [ "$percents" -lt 100 ]; then
          progress_shot=1
          echo "  page    install  progress bar at $percents%"
          shot 2-install-progress
        fi
        ;;
      installed-state/finished)
        [ "$state" = Installed ] && installed_version=$version
        shot 3-installed-state installed-state
        ;;
      uninstalled-state/finished) shot 4-after-uninstall uninstalled-state ;;
      summary/)
        summary_ok=$ok
        shot 5-summary summary
        ;;
    esac
  done < <(jq -r '.events[].params |
      [.stage, .phase, .percents, .ok, .productState, .version] as $fields |
      ($fields | map(. // "")) + ["  page    \(.stage)  " +
        ([to_entries[] | select(.key != "stage" and .key != "pid") | "\(.key)=\(.value)"] | join("  "))] |
      map(gsub("[\r\n\u001f]+"; " | ")) | join("\u001f")' <<<"$body")
  stage_seq=$(jq -r --argjson s "$stage_seq" '.events[-1].seq // $s' <<<"$body")
}

deadline=$((SECONDS + timeout_s))
app_status=''
while :; do
  print_events
  print_stages
  if ! kill -0 "$app_pid" 2>/dev/null; then
    app_status=0
    wait "$app_pid" || app_status=$?
    app_pid=''
    print_events
    print_stages
    break
  fi
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo
    echo "demo: the app did not finish within $timeout_s s (QEV_DEMO_TIMEOUT); its last log lines:" >&2
    tail -n 15 "$demo/app.log" >&2 || true
    die "timed out"
  fi
  sleep 0.3
done

# --- summary ----------------------------------------------------------------------------------
say "Summary"
echo "report events received: $events_total"
echo "installed version:      ${installed_version:-none seen}"
echo "product directory:      $target_dir"
echo "app log:                $demo/app.log"
if [ "$auto" = 1 ]; then
  echo "screenshots:            $shots/"
  ls -1 "$shots" | sed 's/^/                          /'
else
  echo "screenshots:            none (the app ran in your window)"
fi
echo "app exit status:        $app_status"

problems=()
[ "$app_status" = 0 ] || problems+=("the app ended with status $app_status")
[ "$failed_runs" = 0 ] || problems+=("$failed_runs setuptool run(s) failed")
if [ "$auto" = 1 ]; then
  [ "$summary_ok" = 1 ] || problems+=("the automatic run did not pass (see the summary screenshot and the events above)")
  [ -n "$installed_version" ] || problems+=("no installed version was reported")
  [ "$progress_shot" = 1 ] || problems+=("the progress bar was never seen in the middle (20 to 99)")
  [ -e "$target_dir" ] && problems+=("the product directory is still there after the uninstall")
fi
if [ ${#problems[@]} -gt 0 ]; then
  printf '%s\n' "${problems[@]/#/ - }" >&2
  die "${#problems[@]} problem(s)"
fi
echo
echo "demo: OK"
