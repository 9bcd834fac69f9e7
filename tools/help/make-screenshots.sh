#!/usr/bin/env bash
# make-screenshots.sh: takes the pictures of the help document (docs/help/images) from the real
# program, run on the test bench under Xvfb with a window manager: once without a camera (the
# waiting screen) and once with the bench's virtual camera and microphone.
#
#   tools/help/make-screenshots.sh [BUILD_DIR]        (default: <repo>/build)
#
# Needs a built tree (the program and the bench's virtual camera), Xvfb, openbox, xdotool,
# wmctrl, x11-utils and imagemagick. Re-run it whenever the window changes; it overwrites the
# pictures it makes and nothing else. Each run starts from an empty settings store.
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
    else
        echo "make-screenshots: version box not found" >&2
    fi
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
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config" "$home/Documents"
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_CACHE_HOME=$home/.cache XDG_DOCUMENTS_DIR=$home/Documents \
    DBUS_SESSION_BUS_ADDRESS=unix:path=$home/no-session-bus \
    "$runner" --wm --demo -- "$script" --inside live "$build" "$out"

echo "make-screenshots: pictures in $out"
ls -1 "$out"
