# Pieces shared by demo.sh and bench.sh (sourced, not run): the sample site,
# an Xvfb display and the app's installer_config.plist. The caller defines
# die MESSAGE and stops site_pid and xvfb_pid on its way out.

# start_sample_site EXE LOG_BASE [OPTION]...: starts the sample site on a free
# loopback port, LOG_BASE.out and LOG_BASE.err its output; sets site_pid and
# site (http://127.0.0.1:<port>, no trailing slash).
start_sample_site() {
  local exe=$1 log=$2
  shift 2
  : >"$log.out"
  "$exe" "$@" >"$log.out" 2>"$log.err" &
  site_pid=$!
  site=''
  for _ in $(seq 100); do
    site=$(sed -n 's#^listening on \(http://127\.0\.0\.1:[0-9]*\)/$#\1#p' "$log.out")
    [ -n "$site" ] && return 0
    kill -0 "$site_pid" 2>/dev/null || die "the sample site did not start: $(cat "$log.err")"
    sleep 0.1
  done
  die "the sample site did not report its port"
}

# start_xvfb DIR: an X server on a free display (DIR/xvfb.log, DIR/display);
# sets xvfb_pid and display (":<number>").
start_xvfb() {
  local dir=$1
  Xvfb -displayfd 3 -screen 0 1280x960x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 3>"$dir/display" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    if [ -s "$dir/display" ]; then
      display=":$(tr -d '\n' <"$dir/display")"
      return 0
    fi
    kill -0 "$xvfb_pid" 2>/dev/null || die "Xvfb did not start: $(cat "$dir/xvfb.log")"
    sleep 0.1
  done
  die "Xvfb did not report its display"
}

xml_text() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' <<<"$1"; }

# write_app_config FILE KEY VALUE [KEY VALUE]...: an installer_config.plist of strings.
write_app_config() {
  local file=$1
  shift
  {
    printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' \
      '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">' \
      '<plist version="1.0">' '<dict>'
    while [ $# -ge 2 ]; do
      printf '\t<key>%s</key>\n\t<string>%s</string>\n' "$(xml_text "$1")" "$(xml_text "$2")"
      shift 2
    done
    printf '%s\n' '</dict>' '</plist>'
  } >"$file"
}
