#!/usr/bin/env bash
# make-screenshots.sh: takes the pictures of the help document (docs/help/images) from the real
# program, run on the test bench under Xvfb with a window manager: once without a camera (the
# waiting screen) and once with the bench's virtual camera and microphone. The second run fills in
# the information panel, grabs the live picture, the menus, the version box, the Video Quality
# and Record Device dialogs, takes two snapshots and a short recording, then opens and plays the
# movie from the library and puts the information panel into edit mode.
#
#   tools/help/make-screenshots.sh [BUILD_DIR]        (default: <repo>/build)
#
# Needs a built tree (the program and the bench's virtual camera), Xvfb, openbox, xdotool,
# wmctrl, x11-utils and imagemagick. Re-run it whenever the window changes; it overwrites the
# pictures it makes (and docs/screenshot.png of the README) and nothing else. Each run starts from an empty settings store.
set -eu

script=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")
repo=$(cd "$(dirname "$script")/../.." && pwd)

window_width=1280
window_height=800
menu_height=20 # the menu bar, above the splitter

fail() {
    echo "make-screenshots: $*" >&2
    exit 1
}

# ---- inside the bench: one run of the program ---------------------------------------------------

# Window id, client origin on the root window and frame extents of the main window.
win=""
cx=0
cy=0
frame_left=0
frame_right=0
frame_top=0
frame_bottom=0

read_geometry() {
    local info extents
    info=$(xwininfo -id "$win")
    cx=$(sed -n 's/^ *Absolute upper-left X: *\(-\?[0-9]*\)$/\1/p' <<<"$info")
    cy=$(sed -n 's/^ *Absolute upper-left Y: *\(-\?[0-9]*\)$/\1/p' <<<"$info")
    extents=$(xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
    if [ -n "$extents" ]; then
        IFS=, read -r frame_left frame_right frame_top frame_bottom <<<"$extents"
    fi
}

grab_root() { # file
    import -window root "$1"
}

# Crops a client-area rectangle (x y w h, window coordinates) out of a root grab.
crop_client() { # root.png out.png x y w h
    convert "$1" -crop "${5}x${6}+$((cx + $3))+$((cy + $4))" +repage "$2"
}

# The whole window with its title bar and frame.
crop_window() { # root.png out.png
    convert "$1" -crop "$((window_width + frame_left + frame_right))x$((window_height + frame_top + frame_bottom))+$((cx - frame_left))+$((cy - frame_top))" +repage "$2"
}

# One column of a grab as "row colour" lines, in window coordinates.
column_colours() { # root.png x
    convert "$1" -crop "1x${window_height}+$((cx + $2))+${cy}" +repage txt:- \
        | awk 'NR > 1 { split($1, p, ","); sub(":", "", p[2]); print p[2], $3 }'
}

# The splitter handle between the picture and the side panels: its grip dots sit half-way down
# the splitter, in the right half of the window.
splitter_x() { # root.png
    convert "$1" -crop "$((window_width / 2))x60+$((cx + window_width / 2))+$((cy + window_height / 2 - 30))" \
        +repage txt:- \
        | awk -v left=$((window_width / 2)) 'NR > 1 && $3 == "#707070" { split($1, p, ","); n[p[1]]++ }
              END { for (x in n) if (n[x] > best) { best = n[x]; at = x }; if (best) print at + left }'
}

# The information fields, top to bottom, as "top bottom" rows (window coordinates): boxes of
# rgb(58, 58, 58) framed by rgb(48, 48, 48) in the side panel.
field_boxes() { # root.png x
    column_colours "$1" "$2" | awk '
        $2 == "#303030" {
            if (border != "" && $1 - border >= 10 && inside * 2 >= $1 - border - 1) {
                print border, $1
                border = ""
            } else {
                border = $1
            }
            inside = 0
            next
        }
        $2 == "#3A3A3A" { inside++ }'
}

wait_for_window() {
    local i
    for i in $(seq 1 100); do
        win=$(xdotool search --onlyvisible --name '^Tarnovex$' 2>/dev/null | head -n1 || true)
        [ -n "$win" ] && return 0
        sleep 0.2
    done
    return 1
}

place_window() {
    wmctrl -i -r "$win" -b remove,maximized_vert,maximized_horz 2>/dev/null || true
    xdotool windowsize "$win" "$window_width" "$window_height"
    sleep 0.5
    read_geometry
    # The client's top left corner goes where asked; keep the title bar on the screen.
    xdotool windowmove "$win" "$frame_left" "$frame_top"
    xdotool windowactivate --sync "$win" 2>/dev/null || true
    sleep 1
    read_geometry
}

# Gives the side panels two sevenths of the width, as the window's layout intends.
widen_side_panels() {
    local shot=$1 handle target mid
    handle=$(splitter_x "$shot")
    if [ -z "$handle" ]; then
        echo "make-screenshots: splitter handle not found; panels left as they are" >&2
        return 0
    fi
    mid=$((window_height / 2))
    target=$((window_width * 5 / 7))
    xdotool mousemove $((cx + handle)) $((cy + mid)) mousedown 1 \
        mousemove $((cx + (handle + target) / 2)) $((cy + mid)) \
        mousemove $((cx + target)) $((cy + mid)) mouseup 1
    xdotool mousemove $((cx + target / 2)) $((cy + 40))
    sleep 0.5
}

type_into() { # x y text
    xdotool mousemove $((cx + $1)) $((cy + $2)) click 1
    sleep 0.2
    xdotool type --delay 20 "$3"
}

scene_waiting() {
    local out=$1 tmp=$2
    sleep 2 # a few breaths of the waiting message
    grab_root "$tmp/root.png"
    widen_side_panels "$tmp/root.png"
    sleep 1
    grab_root "$tmp/root.png"
    crop_window "$tmp/root.png" "$out/waiting.png"
}

scene_live() {
    local out=$1 tmp=$2 handle boxes fx
    sleep 3 # the camera opens and the first frames arrive
    grab_root "$tmp/root.png"
    widen_side_panels "$tmp/root.png"
    grab_root "$tmp/root.png"
    handle=$(splitter_x "$tmp/root.png")
    handle=${handle:-$((window_width * 5 / 7))}

    # Fill in the information panel as before a recording.
    fx=$((window_width - 16))
    mapfile -t boxes < <(field_boxes "$tmp/root.png" "$fx")
    if [ ${#boxes[@]} -ge 6 ]; then
        local texts=("" "knee_arthroscopy" "Dr. Maren Holt" "J. Sample" "St. Brenholt Clinic")
        local i top bottom
        for i in 1 2 3 4; do
            read -r top bottom <<<"${boxes[i]}"
            type_into "$fx" $(((top + bottom) / 2)) "${texts[i]}"
        done
        read -r top bottom <<<"${boxes[5]}"
        type_into "$fx" $(((top + bottom) / 2)) "Left knee, medial meniscus."
        xdotool key Return
        xdotool type --delay 20 "Second look in 6 weeks."
    else
        echo "make-screenshots: information fields not found; left empty" >&2
    fi
    xdotool mousemove $((cx + handle / 2)) $((cy + 300))
    sleep 1
    grab_root "$tmp/root.png"
    crop_window "$tmp/root.png" "$out/live.png"
    # The strip below the picture.
    crop_client "$tmp/root.png" "$out/control-panel.png" 0 $((window_height - 70)) "$handle" 70
    # The side panel from below the menu bar down to below the comment field.
    mapfile -t boxes < <(field_boxes "$tmp/root.png" "$fx")
    if [ ${#boxes[@]} -ge 6 ]; then
        local top bottom
        read -r top bottom <<<"${boxes[5]}"
        crop_client "$tmp/root.png" "$out/information-panel.png" $((handle + 2)) "$menu_height" \
            $((window_width - handle - 2)) $((bottom - menu_height + 12))
    fi

    # The File Size menu.
    xdotool key --window "$win" alt+f
    sleep 0.7
    grab_root "$tmp/root.png"
    crop_client "$tmp/root.png" "$out/file-size-menu.png" 0 0 420 260
    xdotool key Escape Escape
    sleep 0.3

    # The Record menu.
    xdotool key --window "$win" alt+r
    sleep 0.7
    grab_root "$tmp/root.png"
    crop_client "$tmp/root.png" "$out/record-menu.png" 0 0 360 170
    xdotool key Escape Escape
    sleep 0.3

    # The pop-up menus of the Rotation and Resolution buttons (fixed widths 111 and 107 px,
    # centred in the 70 px strip); they open below the window.
    xdotool mousemove $((cx + 111 + 53)) $((cy + window_height - 35)) click 1
    sleep 0.7
    grab_root "$tmp/root.png"
    crop_client "$tmp/root.png" "$out/rotation-menu.png" 0 $((window_height - 90)) 420 190
    xdotool key Escape
    sleep 0.3
    xdotool mousemove $((cx + 55)) $((cy + window_height - 35)) click 1
    sleep 0.7
    grab_root "$tmp/root.png"
    crop_client "$tmp/root.png" "$out/resolution-menu.png" 0 $((window_height - 90)) 420 170
    xdotool key Escape
    sleep 0.3

    # Help > Version.
    xdotool mousemove $((cx + handle / 2)) $((cy + 300))
    xdotool key --window "$win" alt+h
    sleep 0.5
    xdotool key Up Return # the last entry, whether or not the first one is highlighted
    sleep 1
    local dialog=""
    for dialog in $(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null); do
        [ "$dialog" != "$win" ] && break
        dialog=""
    done
    if [ -n "$dialog" ] && [ "$dialog" != "$win" ]; then
        import -window "$dialog" "$out/version.png"
        close_dialog "$dialog"
    else
        echo "make-screenshots: version box not found" >&2
    fi

    scene_dialogs "$out" "$tmp"
    scene_recording "$out" "$tmp" "$handle" "$fx"
}

# ---- the dialogs, a recording, the library and the player ----------------------------------------

# Runs a command every 0.2 s until it succeeds, for at most the given number of seconds.
wait_for() { # seconds command...
    local deadline=$((SECONDS + $1))
    shift
    while [ "$SECONDS" -lt "$deadline" ]; do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}

# A visible top-level window of the program besides the main window (a dialog).
other_window() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null); do
        if [ "$w" != "$win" ]; then
            echo "$w"
            return 0
        fi
    done
    return 1
}

wait_for_dialog() { # seconds; prints the window id
    local i
    for ((i = 0; i < $1 * 5; i++)); do
        other_window && return 0
        sleep 0.2
    done
    return 1
}

is_viewable() { # window
    xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable'
}

not_viewable() { # window
    ! is_viewable "$1"
}

close_dialog() { # window
    xdotool windowactivate --sync "$1" 2>/dev/null || true
    xdotool key Escape
    wait_for 5 not_viewable "$1" || echo "make-screenshots: a dialog did not close" >&2
    xdotool windowactivate --sync "$win" 2>/dev/null || true
}

# Another window with its title bar and frame, out of a root grab.
crop_framed() { # root.png out.png window
    local info x y w h extents l=0 r=0 t=0 b=0
    info=$(xwininfo -id "$3")
    x=$(sed -n 's/^ *Absolute upper-left X: *\(-\?[0-9]*\)$/\1/p' <<<"$info")
    y=$(sed -n 's/^ *Absolute upper-left Y: *\(-\?[0-9]*\)$/\1/p' <<<"$info")
    w=$(sed -n 's/^ *Width: *\([0-9]*\)$/\1/p' <<<"$info")
    h=$(sed -n 's/^ *Height: *\([0-9]*\)$/\1/p' <<<"$info")
    extents=$(xprop -id "$3" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
    if [ -n "$extents" ]; then
        IFS=, read -r l r t b <<<"$extents"
    fi
    convert "$1" -crop "$((w + l + r))x$((h + t + b))+$((x - l))+$((y - t))" +repage "$2"
}

# Opens the entry of a menu counted from the bottom: Up from the highlighted first entry wraps to
# the last one, and from no highlight it reaches the last one too.
menu_entry_from_bottom() { # alt-key count
    local keys=() i
    for ((i = 0; i < $2; i++)); do
        keys+=(Up)
    done
    xdotool key --window "$win" "$1"
    sleep 0.5
    xdotool key "${keys[@]}" Return
}

scene_dialogs() {
    local out=$1 tmp=$2 dialog
    # Configuration: Record Device, Video Quality Settings, Record Storage Path.
    menu_entry_from_bottom alt+c 2
    if dialog=$(wait_for_dialog 10); then
        sleep 0.5 # first paint
        grab_root "$tmp/root.png"
        crop_framed "$tmp/root.png" "$out/video-quality.png" "$dialog"
        close_dialog "$dialog"
    else
        echo "make-screenshots: Video Quality dialog not found" >&2
    fi
    menu_entry_from_bottom alt+c 3
    if dialog=$(wait_for_dialog 10); then
        sleep 0.5
        grab_root "$tmp/root.png"
        crop_framed "$tmp/root.png" "$out/record-device.png" "$dialog"
        close_dialog "$dialog"
    else
        echo "make-screenshots: Record Device dialog not found" >&2
    fi
}

file_count() { # folder pattern
    find "$1" -maxdepth 1 -type f -name "$2" 2>/dev/null | wc -l
}

at_least_files() { # count folder pattern
    [ "$(file_count "$2" "$3")" -ge "$1" ]
}

# The thumbnail view: the longest run of its background colour in a column of the side panel,
# as "top bottom" (window coordinates).
thumbnail_view_rows() { # root.png x
    column_colours "$1" "$2" | awk '
        $2 == "#3A3A3A" { if (start == "") start = $1; last = $1; next }
        { if (start != "" && last - start > best) { best = last - start; top = start; bottom = last }
          start = "" }
        END { if (start != "" && last - start > best) { top = start; bottom = last }
              if (bottom > top) print top, bottom }'
}

# Centres of the thumbnails in the view, in the view's order (rows top to bottom, left to right),
# as "x y" in window coordinates: blocks of at least 40 x 40 pixels that are not the background.
thumbnail_centres() { # root.png left top width height
    convert "$1" -crop "${4}x${5}+$((cx + $2))+$((cy + $3))" +repage txt:- | awk \
        -v left="$2" -v top="$3" -v width="$4" '
        NR > 1 {
            split($1, p, ","); sub(":", "", p[2]); x = p[1]; y = p[2]
            if (y != row) { finish(); row = y; run = -1 }
            if ($3 != "#3A3A3A") { if (run < 0) run = x; end = x }
            else if (run >= 0) { note(); run = -1 }
        }
        function note() { if (end - run >= 40) runs[row] = runs[row] " " run ":" end }
        function finish() { if (run >= 0) note() }
        END {
            finish()
            # A run that repeats on 40 rows in a row is a thumbnail.
            for (y = 0; y < 2000; y++) {
                n = split(runs[y], list, " ")
                for (i = 1; i <= n; i++) {
                    key = list[i]
                    if (y > 0 && index(" " runs[y - 1] " ", " " key " ")) continue
                    h = 0
                    while (index(" " runs[y + h] " ", " " key " ")) h++
                    if (h >= 40) {
                        split(key, e, ":")
                        print left + int((e[1] + e[2]) / 2), top + y + int(h / 2)
                    }
                }
            }
        }'
}

library_thumbnails() { # root.png side-left fx
    local rows
    rows=$(thumbnail_view_rows "$1" "$3")
    [ -n "$rows" ] || return 0
    local top bottom
    read -r top bottom <<<"$rows"
    thumbnail_centres "$1" "$2" "$top" $((window_width - $2)) $((bottom - top + 1))
}

thumbnails_shown() { # count side-left fx tmp
    grab_root "$4/poll.png"
    [ "$(library_thumbnails "$4/poll.png" "$2" "$3" | wc -l)" -ge "$1" ]
}

frames_differ() { # tmp x y w h: the picture changes between two grabs half a second apart
    grab_root "$1/a.png"
    sleep 0.5
    grab_root "$1/b.png"
    crop_client "$1/a.png" "$1/a-crop.png" "$2" "$3" "$4" "$5"
    crop_client "$1/b.png" "$1/b-crop.png" "$2" "$3" "$4" "$5"
    [ "$(compare -metric AE "$1/a-crop.png" "$1/b-crop.png" null: 2>&1 | cut -d' ' -f1)" -gt 1000 ]
}

# The running time shows above the picture while recording: white figures on red.
running_time_shown() { # tmp handle
    grab_root "$1/poll.png"
    [ "$(convert "$1/poll.png" -crop "90x30+$((cx + $2 / 2 - 45))+$((cy + menu_height + 5))" +repage txt:- \
        | grep -c '#FF0000')" -gt 50 ]
}

running_time_gone() { # tmp handle
    ! running_time_shown "$@"
}

scene_recording() {
    local out=$1 tmp=$2 handle=$3 fx=$4
    local movies=$HOME/Documents/Tarnovex/Movie images=$HOME/Documents/Tarnovex/Image
    local side=$((handle + 2)) boxes=() top bottom panel_bottom

    xdotool windowactivate --sync "$win" 2>/dev/null || true
    xdotool mousemove $((cx + handle / 2)) $((cy + 300))

    # Two snapshots: the names carry the second they were taken in.
    xdotool key F7
    wait_for 15 at_least_files 1 "$images" '*.jpg' || echo "make-screenshots: no snapshot" >&2
    sleep 1.1
    xdotool key F7
    wait_for 15 at_least_files 2 "$images" '*.jpg' || echo "make-screenshots: no second snapshot" >&2

    # A recording under the file name typed in before; grabbed while the running time shows.
    xdotool key F5
    if ! wait_for 20 at_least_files 1 "$movies" '*.mp4'; then
        echo "make-screenshots: the recording did not start" >&2
        return 0
    fi
    wait_for 10 running_time_shown "$tmp" "$handle" || echo "make-screenshots: no running time" >&2
    sleep 3
    grab_root "$tmp/root.png"
    crop_window "$tmp/root.png" "$out/recording.png"
    sleep 1
    xdotool key F4
    wait_for 30 running_time_gone "$tmp" "$handle" || echo "make-screenshots: the recording did not stop" >&2

    # The library once the movie's thumbnail has come.
    mapfile -t boxes < <(field_boxes "$tmp/root.png" "$fx")
    panel_bottom=$((window_height / 2))
    if [ ${#boxes[@]} -ge 6 ]; then
        read -r top bottom <<<"${boxes[5]}"
        panel_bottom=$((bottom + 12))
    fi
    wait_for 30 thumbnails_shown 3 "$side" "$fx" "$tmp" \
        || echo "make-screenshots: fewer than three thumbnails in the library" >&2
    sleep 0.5
    grab_root "$tmp/root.png"
    crop_client "$tmp/root.png" "$out/library.png" "$side" "$panel_bottom" \
        $((window_width - side)) $((window_height - panel_bottom))

    # The movie sorts after the snapshots (letters after digits): open the last thumbnail.
    local movie
    movie=$(library_thumbnails "$tmp/root.png" "$side" "$fx" | tail -n1)
    if [ -z "$movie" ]; then
        echo "make-screenshots: no movie thumbnail" >&2
        return 0
    fi
    local mx my
    read -r mx my <<<"$movie"
    xdotool mousemove $((cx + mx)) $((cy + my)) click --repeat 2 --delay 100 1
    sleep 1.5 # the player loads the movie and shows its first picture, paused
    # The play button: 50 x 50 at the bottom left of the player, inside the layout's margins.
    xdotool mousemove $((cx + 9 + 5 + 25)) $((cy + window_height - 70 - 9 - 10 - 25)) click 1
    xdotool mousemove $((cx + handle / 2)) $((cy + 200))
    wait_for 10 frames_differ "$tmp" 40 100 $((handle - 80)) 300 \
        || echo "make-screenshots: the movie does not seem to play" >&2
    grab_root "$tmp/root.png"
    crop_window "$tmp/root.png" "$out/player.png"

    # The information panel in edit mode: the edit button at the right end of its header.
    xdotool mousemove $((cx + window_width - 12)) $((cy + menu_height + 13)) click 1
    sleep 0.5
    if [ ${#boxes[@]} -ge 6 ]; then
        read -r top bottom <<<"${boxes[3]}"
        xdotool mousemove $((cx + fx)) $((cy + (top + bottom) / 2)) click 1
        sleep 0.2
        xdotool key ctrl+a
        xdotool type --delay 20 "J. Sample-Brandt"
    fi
    xdotool mousemove $((cx + handle / 2)) $((cy + 200))
    sleep 0.5
    grab_root "$tmp/root.png"
    crop_client "$tmp/root.png" "$out/information-edit.png" "$side" "$menu_height" \
        $((window_width - side)) $((panel_bottom - menu_height))
}

inside() { # scene build out
    local scene=$1 build=$2 out=$3 tmp
    tmp=$(mktemp -d)
    "$build/src/tarnovex" >"$tmp/program.log" 2>&1 &
    program_pid=$!
    if ! wait_for_window; then
        cat "$tmp/program.log" >&2
        kill "$program_pid" 2>/dev/null || true
        fail "the main window did not appear"
    fi
    place_window
    "scene_$scene" "$out" "$tmp"
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
    rm -rf "$tmp"
}

if [ "${1:-}" = --inside ]; then
    shift
    inside "$@"
    exit 0
fi

# ---- outside: prepare and start the two runs ----------------------------------------------------

build=$(cd "${1:-$repo/build}" && pwd) || fail "no build folder"
[ -x "$build/src/tarnovex" ] || fail "no $build/src/tarnovex (build the project first)"
for tool in Xvfb openbox xdotool wmctrl xwininfo xprop import convert; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (apt-get install xvfb openbox xdotool wmctrl x11-utils imagemagick)"
done

out=$repo/docs/help/images
mkdir -p "$out"
export TARNOVEX_GST_PLUGIN_DIR=$build/gst-plugins
runner=$repo/tools/testbench/tarnovex-bench

# Without a camera: the bench gives the program its own empty home.
"$runner" --wm -- "$script" --inside waiting "$build" "$out"

# With the virtual camera. The demo start keeps the caller's home, so give it an empty one.
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
home=$base/home/station # the storage field shows the end of the path
mkdir -p "$home/.config/Brenholt" "$home/Documents/Tarnovex/Movie" "$home/Documents/Tarnovex/Image"
# The station as after its first start: the storage folder is known, so the library lists it.
printf '[filePreviewPanel]\nstorageLocation=%s\n' "$home/Documents/Tarnovex" \
    >"$home/.config/Brenholt/Tarnovex.conf"
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_CACHE_HOME=$home/.cache XDG_DOCUMENTS_DIR=$home/Documents \
    DBUS_SESSION_BUS_ADDRESS=unix:path=$home/no-session-bus \
    "$runner" --wm --demo -- "$script" --inside live "$build" "$out"

# The README shows the window while recording, with the library beside it.
[ -f "$out/recording.png" ] && cp "$out/recording.png" "$repo/docs/screenshot.png"

echo "make-screenshots: pictures in $out"
ls -1 "$out"
