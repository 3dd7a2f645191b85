#!/bin/sh
# Installs the built plug-in where Linux VST 2 hosts look for it and says where; with
# --uninstall, removes what an install put there.
#
#   scripts/install-plugin.sh [--prefix DIR] build/Punchwright.so
#   scripts/install-plugin.sh --uninstall [--prefix DIR] build/Punchwright.so
#
# --prefix (make's PREFIX, passed on only when given) applies to a run as root itself with
# neither variable below set; given anywhere else it is refused, as it would be passed over
# (through sudo, with the command that runs make as root itself). A relative one is taken from
# the folder the script runs in and named whole.
#
# The folder: the first of $LXVST_PATH, else the first of $VST_PATH, each a list split on
# colons only, so a folder may hold spaces. Without either:
#  - run as root itself (not through sudo), for every user: the file goes into DIR/lib/vst
#    (DIR is /usr/local unless --prefix names another); /usr/local/lib/vst is the system
#    folder that Bitwig, REAPER, Renoise, Qtractor, Carla and Ardour all search (Debian's
#    Ardour 7.3 searches /usr/local/lib/lxvst as well). One file in one folder and no link from another: a host that
#    searches both would load the plug-in twice and report the two as a conflict. An earlier install that
#    put the file in DIR/lib/lxvst with a link in DIR/lib/vst is taken away first, by its
#    record, as uninstall would; a file there that is kept (changed since, or not install's)
#    is named in a warning, as hosts will find it beside the new one. The script says whether
#    hosts search DIR/lib/vst by default (for /usr/local and /usr) or must be told of it;
#  - run as a user or through sudo, for that user: the file goes into ~/.vst (the default of
#    Bitwig, REAPER, Renoise, Qtractor and Carla) with a link to it in ~/.lxvst. Ardour
#    searches no folder of a home by default, so the script says how to add one.
#
# A file where the plug-in or its link goes that make install did not put there (no record
# names it, or it has changed since) is kept: the install stops before it changes anything and
# says so; as it does where a file stands where a folder must go. Every failure names what
# could not be done and where, and takes away what the run had made; so does INT, TERM or HUP,
# which then ends the run by that signal. HOME is read only for a user's install into ~/.vst.
#
# Through sudo, what it creates inside the user's home (folders, the plug-in, its link and
# record) is handed to that user; a folder that was there before, or anything outside the
# home, keeps its owner.
#
# What it created is recorded beside the plug-in (.Punchwright.so.installed): the plug-in with
# its SHA-256, the link, and each folder it had to make. --uninstall finds the record by the
# same rule as the install (so give it the same LXVST_PATH or VST_PATH) and removes exactly
# those: the plug-in only while it is still the file installed, the link only while it still
# points at it, a folder only when it is empty. Every spelling of a folder is the same folder
# (a slash at the end, a doubled one, "." and ".."; a relative one is taken from the folder the
# script runs in), and a record names a place however it was spelt when written. The record
# goes only once the plug-in and link it names are gone; where one is left (changed since, or
# not install's), the record stays, the uninstall names what is left and fails, and it says
# "Uninstalled" only when nothing is. An empty --prefix is refused in a line of its own.
#
# It copies only: the build it installs from is not touched, so a user may install what root
# built.
set -eu

usage='usage: scripts/install-plugin.sh [--uninstall] [--prefix DIR] PLUGIN.so'
mode=install
prefix=/usr/local
prefix_given=
newline='
'

fail() {
    echo "$mode: $*" >&2
    exit 1
}

while [ $# -gt 1 ]; do
    case $1 in
        --uninstall) mode=uninstall; shift ;;
        --prefix)
            # make install PREFIX= (a variable meant to hold the folder, found empty).
            if [ -z "$2" ]; then
                fail "PREFIX is empty: give the folder to $mode under (PREFIX=/usr/local when none is given), or give no PREFIX"
            fi
            prefix=$2; prefix_given=yes; shift 2 ;;
        *) break ;;
    esac
done
plugin=${1:?$usage}
name=$(basename "$plugin")
record_name=".$name.installed"

# A folder spelt in full and plainly: from the folder the script runs in where it is relative
# (a host needs the whole path of the folder it is told of, and the record holds whole paths),
# with no doubled slash, "." or ".." in it and no slash at its end, so that every spelling of
# one folder ("/usr/local/", "/usr//local", "lib/../lib") is the same folder in the messages
# and on the record. Links are kept as the user gave them.
whole_path() {
    case $1 in
        *"$newline"*)
            fail "the folder '$1' has a line break in its name, which the install record cannot hold" ;;
    esac
    realpath -m -s -- "$1"
}

# Where a path leads: its folder with every link followed, then its last name as it is (a link
# installed there is compared, not the file it leads to). Two paths lead to one place exactly
# when these are the same, however each is spelt.
place_of() {
    printf '%s/%s\n' "$(realpath -m -- "$(dirname -- "$1")")" "$(basename -- "$1")"
}

same_place() {
    [ "$(place_of "$1")" = "$(place_of "$2")" ]
}

prefix=$(whole_path "$prefix")

# HOME is read only where the install goes into a home, and only then may it be missing.
home=${HOME:-}
owner=
system=
if [ "$(id -u)" = 0 ]; then
    if [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
        home=$(getent passwd "$SUDO_USER" | cut -d: -f6)
        owner=$SUDO_USER
        if [ -z "$home" ]; then
            echo "$mode: no home folder for the sudo user '$SUDO_USER'" >&2
            exit 1
        fi
    else
        system=yes
    fi
fi

# The first folder a colon-separated list names.
first_folder() {
    rest=$1
    while [ -n "$rest" ]; do
        entry=${rest%%:*}
        if [ -n "$entry" ]; then
            printf '%s\n' "$entry"
            return
        fi
        case $rest in *:*) rest=${rest#*:} ;; *) rest= ;; esac
    done
}

folder=
variable=
if [ -n "${LXVST_PATH:-}" ]; then
    folder=$(first_folder "$LXVST_PATH")
    variable=LXVST_PATH
fi
if [ -z "$folder" ] && [ -n "${VST_PATH:-}" ]; then
    folder=$(first_folder "$VST_PATH")
    variable=VST_PATH
fi

# Where the file goes, and the folder of its link (none when a variable names the folder).
link_folder=
if [ -n "$folder" ]; then
    # The record holds whole paths, so that uninstall finds them from any folder.
    folder=$(whole_path "$folder")
elif [ -n "$system" ]; then
    folder=$prefix/lib/vst
else
    folder=$(whole_path "$home/.vst")
    link_folder=$(whole_path "$home/.lxvst")
fi
target=$folder/$name
record=$folder/$record_name
link=
if [ -n "$link_folder" ]; then link=$link_folder/$name; fi

# Where an earlier root install put the plug-in (with a link from $prefix/lib/vst); its record
# is followed so that no second copy stays.
old_record=
if [ -n "$system" ] && [ -z "$variable" ]; then old_record=$prefix/lib/lxvst/$record_name; fi

# A word as the shell reads it back: bare when the shell would not take it apart, else quoted.
shell_word() {
    case $1 in
        '' | *[!A-Za-z0-9_./:@%+,=-]*) printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")" ;;
        *) printf '%s' "$1" ;;
    esac
}

# PREFIX names the system folders of an install root itself runs, for every user, and nothing
# else: given where it would be passed over, it is refused before anything changes. Through
# sudo the advice runs make as root itself: sudo passes SUDO_USER on (sudo -i as well), and
# it is SUDO_USER that makes an install the sudo user's.
shown_home=${home:-"~"}
if [ -n "$prefix_given" ]; then
    if [ -n "$variable" ]; then
        fail "PREFIX does not apply where \$$variable names the folder ($folder): give make $mode one or the other"
    elif [ -n "$owner" ]; then
        fail "PREFIX applies only where root itself runs make $mode, for every user; through sudo it works in $owner's $home/.vst: give no PREFIX, or run make as root itself: sudo env -u SUDO_USER make $mode PREFIX=$(shell_word "$prefix")"
    elif [ -z "$system" ]; then
        fail "PREFIX applies only where root itself runs make $mode, for every user; as a user it works in $shown_home/.vst: give no PREFIX, or run make as root itself"
    fi
fi

# A user's own folders are found through HOME, which must then be the home's whole path.
if [ -n "$link_folder" ] && [ -z "$owner" ]; then
    case $home in
        /*) ;;
        *)
            if [ -z "$home" ]; then why="HOME is not set"; else why="HOME ('$home') is not a whole path"; fi
            why="$why, so the user's plug-in folder ~/.vst cannot be found: set HOME to your home folder"
            if [ "$mode" = install ]; then
                fail "$why, or name the folder in LXVST_PATH"
            else
                fail "$why, or give the LXVST_PATH or VST_PATH make install had"
            fi ;;
    esac
fi

# The reason at the end of a tool's error line ("mkdir: cannot create directory 'x':
# Permission denied" gives "Permission denied").
reason_of() {
    last=$(printf '%s\n' "$1" | sed -n '$p')
    printf '%s\n' "${last##*: }"
}

# What remove_recorded found still there of what a record names, a line each, and the records
# it kept for that reason.
left=
kept_records=

# Removes what the record $1 names of what an install puts in $2 (the plug-in's folder) and
# $3 (its link's folder, or empty), saying what it removed and kept. A folder that lies on the
# way to $4 (a folder about to be installed into) is not removed but kept on the new record,
# and what stands where that install puts the plug-in is its to replace. The record itself is
# removed, and the folders with it, only once nothing it names is left: a plug-in or link kept
# keeps the record too, so that what is left stays known (and named by the next uninstall),
# and each is added to $left.
remove_recorded() {
    r_record=$1
    r_folder=$2
    r_link_folder=$3
    r_keep=$4
    r_target=$(place_of "$r_folder/$name")
    r_link=
    if [ -n "$r_link_folder" ]; then r_link=$(place_of "$r_link_folder/$name"); fi
    r_folder_at=$(place_of "$r_folder")
    r_link_folder_at=
    if [ -n "$r_link_folder" ]; then r_link_folder_at=$(place_of "$r_link_folder"); fi
    r_keep_at=
    if [ -n "$r_keep" ]; then r_keep_at=$(place_of "$r_keep"); fi
    # A record names only places install puts things: the plug-in, its link, and the folders
    # down to them, each however it was spelt when it was written. Anything else it may come to
    # name is not install's, and is left alone.
    ours() {
        at=$(place_of "$2")
        case $1 in
            file) [ "$at" = "$r_target" ] ;;
            link) [ -n "$r_link" ] && [ "$at" = "$r_link" ] ;;
            folder)
                case $r_folder_at/ in "$at"/*) return 0 ;; esac
                case $r_link_folder_at/ in "$at"/*) [ -n "$r_link_folder" ] && return 0 ;; esac
                return 1 ;;
        esac
    }
    # A recorded plug-in or link ($1: file or link, $2: what the user calls it) at $3 that was
    # not removed: where the install about to run puts the plug-in, it is that install's to
    # judge; else, while anything stands there, it is named as kept and added to what is left.
    keep_unremoved() {
        if [ -n "$r_keep" ] && same_place "$3" "$r_keep/$name"; then
            return 0
        fi
        [ -e "$3" ] || [ -L "$3" ] || return 0
        if ours "$1" "$3"; then
            echo "Kept $3: it is no longer the $1 make install put there"
        else
            echo "Kept $3: make install puts no $2 there"
        fi
        r_left="$r_left$3$newline"
    }
    r_left=
    recorded_folders=
    kept_folders=
    while IFS= read -r line; do
        case $line in
            "file "*)
                rest=${line#file }
                sum=${rest%% *}
                path=$(whole_path "${rest#* }")
                if ours file "$path" && [ -f "$path" ] && [ ! -L "$path" ] &&
                    [ "$(sha256sum < "$path" | cut -d' ' -f1)" = "$sum" ]; then
                    rm -f "$path" || fail "cannot remove $path"
                    echo "Removed $path"
                else
                    keep_unremoved file plug-in "$path"
                fi ;;
            "link "*)
                path=$(whole_path "${line#link }")
                if ours link "$path" && [ -L "$path" ] && same_place "$(readlink "$path")" "$r_target"; then
                    rm -f "$path" || fail "cannot remove $path"
                    echo "Removed $path"
                else
                    keep_unremoved link link "$path"
                fi ;;
            "folder "*)
                path=$(whole_path "${line#folder }")
                if ! ours folder "$path"; then
                    echo "Kept $path/: make install makes no folder there"
                elif [ -n "$r_keep" ] && case $r_keep_at/ in "$(place_of "$path")"/*) true ;; *) false ;; esac; then
                    if [ -d "$path" ]; then kept_folders="$kept_folders$path$newline"; fi
                else
                    recorded_folders="$recorded_folders$path$newline"
                fi ;;
        esac
    done < "$r_record"
    if [ -n "$r_left" ]; then
        left=$left$r_left
        kept_records="$kept_records${kept_records:+, }$r_record"
        return 0
    fi
    rm -f "$r_record" || fail "cannot remove $r_record"
    made=$made$kept_folders
    # Deepest first, so that a folder made inside another made one goes before it.
    printf '%s' "$recorded_folders" | awk '{ print length($0) "\t" $0 }' | sort -rn | cut -f2- |
        while IFS= read -r path; do
            [ -d "$path" ] && [ ! -L "$path" ] || continue
            if rmdir "$path" 2>/dev/null; then
                echo "Removed $path/"
            else
                echo "Kept $path/: it holds files make install did not put there"
            fi
        done
}

# Names the paths of $left, one a line, as a list within a line: "a", "a and b", "a, b and c".
left_list() {
    printf '%s' "$left" | awk '{ items[NR] = $0 } END {
        for (i = 1; i <= NR; i++) printf "%s%s", (i == 1 ? "" : (i == NR ? " and " : ", ")), items[i] }'
}

if [ "$mode" = uninstall ]; then
    old_found=
    if [ -n "$old_record" ] && [ -f "$old_record" ]; then old_found=yes; fi
    if [ ! -f "$record" ] && [ -z "$old_found" ]; then
        if [ -e "$target" ]; then
            echo "uninstall: $target has no install record beside it (it was put there by hand or by an older make install): remove it by hand" >&2
        else
            # Only an uninstall root itself runs takes a PREFIX.
            echo "uninstall: nothing installed in $folder${variable:+ (the first folder of \$$variable)}; give make uninstall the ${system:+PREFIX, }LXVST_PATH or VST_PATH make install had" >&2
        fi
        exit 1
    fi
    made=
    if [ -f "$record" ]; then remove_recorded "$record" "$folder" "$link_folder" ""; fi
    # An earlier root install's copy in lib/lxvst, which a later install may have kept.
    if [ -n "$old_found" ]; then remove_recorded "$old_record" "$prefix/lib/lxvst" "$prefix/lib/vst" ""; fi
    if [ -n "$left" ]; then
        case $left in *"$newline"*"$newline"*) is="are" they=they ;; *) is="is" they=it ;; esac
        echo "uninstall: Punchwright is not wholly uninstalled: $(left_list) $is still there, as said above, so the install record $kept_records is kept; once $they $is gone, make uninstall removes the record and the folders make install made" >&2
        exit 1
    fi
    echo "Uninstalled Punchwright."
    exit 0
fi

if [ ! -f "$plugin" ]; then
    echo "install: no plug-in at '$plugin': run 'make' first" >&2
    exit 1
fi

# Through sudo, whether a path lies inside the user's home, symbolic links resolved.
home_real=
if [ -n "$owner" ]; then home_real=$(realpath -m -- "$home"); fi
in_home() {
    [ -n "$owner" ] || return 1
    real=$(realpath -m -- "$1")
    case $real in "$home_real" | "$home_real"/*) return 0 ;; esac
    return 1
}

# The SHA-256 that the record $1 gives the plug-in at $2 (however either spells it), or nothing.
recorded_sum() {
    [ -f "$1" ] || return 0
    while IFS= read -r line; do
        case $line in
            "file "*)
                rest=${line#file }
                if same_place "${rest#* }" "$2"; then
                    printf '%s\n' "${rest%% *}"
                    return 0
                fi ;;
        esac
    done < "$1"
}

# Stops the install, keeping a file that is not install's to replace.
keep() {
    fail "kept $1: $2; move it away, then run make install again"
}

# What is already where the plug-in and its link go is replaced only when install put it
# there (or it is this very plug-in); anything else is the user's, and nothing is changed.
# Whether the record $1 names a link at $2 (however either spells it).
recorded_link() {
    [ -f "$1" ] || return 1
    while IFS= read -r line; do
        case $line in "link "*) if same_place "${line#link }" "$2"; then return 0; fi ;; esac
    done < "$1"
    return 1
}

if [ -L "$target" ]; then
    if ! recorded_link "$old_record" "$target" || ! same_place "$(readlink -- "$target")" "$prefix/lib/lxvst/$name"; then
        keep "$target" "make install did not put this link there"
    fi
elif [ -e "$target" ]; then
    if [ ! -f "$target" ]; then
        keep "$target" "it is not a file"
    elif ! cmp -s -- "$plugin" "$target"; then
        sum=$(recorded_sum "$record" "$target")
        if [ -z "$sum" ]; then
            keep "$target" "make install did not put it there (no install record beside it names it)"
        elif [ "$(sha256sum < "$target" | cut -d' ' -f1)" != "$sum" ]; then
            keep "$target" "it is no longer the file make install put there"
        fi
    fi
fi
if [ -n "$link" ] && { [ -e "$link" ] || [ -L "$link" ]; }; then
    if [ ! -L "$link" ] || ! same_place "$(readlink -- "$link")" "$target"; then
        keep "$link" "make install did not put it there"
    fi
fi

# Every folder on the way to the plug-in's and its link's folders is a folder or is still to
# be made: a file, or a link that leads to no folder, in the way stops the install before it
# changes anything.
in_the_way() {
    at=$1
    while [ ! -d "$at" ]; do
        if [ -e "$at" ] || [ -L "$at" ]; then
            if [ -L "$at" ]; then what="a link that leads to no folder"; else what="a file"; fi
            if [ "$at" = "$1" ]; then
                fail "$what stands at '$at', where a folder must go; move it away, then run make install again"
            fi
            fail "$what stands at '$at', where a folder on the way to '$1' must go; move it away, then run make install again"
        fi
        up=$(dirname -- "$at")
        if [ "$up" = "$at" ]; then break; fi
        at=$up
    done
}
in_the_way "$folder"
if [ -n "$link_folder" ]; then in_the_way "$link_folder"; fi

# What this run has made, taken away again when it fails or is stopped, so that a failed
# install leaves nothing behind: its temporary files, the plug-in, its link and record where
# there were none, and the folders it made (once empty).
tmp=
record_tmp=
target_made=
link_made=
record_made=
made_now=
undo() {
    rm -f -- ${tmp:+"$tmp"} ${record_tmp:+"$record_tmp"} ${target_made:+"$target_made"} \
        ${link_made:+"$link_made"} ${record_made:+"$record_made"}
    tmp= record_tmp= target_made= link_made= record_made=
    # Deepest first: a folder sorts before the folders inside it.
    printf '%s' "$made_now" | LC_ALL=C sort -r | while IFS= read -r one; do
        rmdir -- "$one" 2>/dev/null || true
    done
    made_now=
}
trap undo EXIT
# dash runs no EXIT trap when a signal ends it: INT, TERM and HUP undo the run themselves,
# then end it by the signal, as the signal would have.
stopped() {
    undo
    trap - "$1" EXIT
    kill -s "$1" $$
    case $1 in INT) exit 130 ;; HUP) exit 129 ;; *) exit 143 ;; esac
}
trap 'stopped INT' INT
trap 'stopped TERM' TERM
trap 'stopped HUP' HUP

# Runs a command; when it fails, stops with what failed ($1) and the command's reason.
try() {
    what=$1
    shift
    if ! out=$("$@" 2>&1); then
        fail "$what: $(reason_of "$out")"
    fi
}

# Folders an earlier install made here stay on the record: they are still install's to remove.
made=
if [ -f "$record" ]; then
    while IFS= read -r line; do
        case $line in "folder "*) made="$made$(whole_path "${line#folder }")$newline" ;; esac
    done < "$record"
fi

# An earlier root install's copy and link go, by its record, so that no second copy stays.
if [ -n "$old_record" ] && [ -f "$old_record" ]; then
    remove_recorded "$old_record" "$prefix/lib/lxvst" "$prefix/lib/vst" "$folder"
fi

# Makes folder and its missing parents, recording each one it makes; through sudo, hands the
# ones inside the user's home to the user. The system folders every user's host reads are
# opened to all, whatever root's umask.
make_folder() {
    missing=
    at=$1
    while [ ! -e "$at" ] && [ ! -L "$at" ]; do
        missing="$at$newline$missing"
        up=$(dirname -- "$at")
        if [ "$up" = "$at" ]; then break; fi
        at=$up
    done
    # Noted before they are made, so that a stop halfway takes away those already made.
    made_now=$made_now$missing
    try "cannot make the folder '$1'" mkdir -p -- "$1"
    while [ -n "$missing" ]; do
        one=${missing%%"$newline"*}
        missing=${missing#*"$newline"}
        case $newline$made in *"$newline$one$newline"*) ;; *) made="$made$one$newline" ;; esac
        if in_home "$one"; then try "cannot hand the folder '$one' to $owner" chown -- "$owner:" "$one"; fi
        if [ -n "$system" ] && [ -z "$variable" ]; then try "cannot open the folder '$one' to every user" chmod 755 "$one"; fi
    done
}

make_folder "$folder"
if [ -n "$link_folder" ]; then make_folder "$link_folder"; fi

# Whether nothing stands at a path yet: what this run puts there is then its own to undo.
# (Noted before the step, so that a stop right after it still finds it.)
new_path() {
    if [ -e "$1" ] || [ -L "$1" ]; then return 1; fi
    return 0
}

# The plug-in goes in under a temporary name and is renamed into place, so that a host
# scanning meanwhile never loads half a file.
# The temporary files are made new (mktemp), so that nothing already in the folder, a link
# above all, is written through.
into="cannot put $name into '$folder'"
if ! tmp=$(mktemp "$folder/.$name.install-XXXXXX" 2>&1); then
    out=$tmp
    tmp=
    fail "$into: $(reason_of "$out")"
fi
try "$into" cp -- "$plugin" "$tmp"
try "$into" chmod 755 "$tmp"

into="cannot write the install record '$record'"
if ! record_tmp=$(mktemp "$folder/$record_name.XXXXXX" 2>&1); then
    out=$record_tmp
    record_tmp=
    fail "$into: $(reason_of "$out")"
fi
try "$into" chmod 644 "$record_tmp"
sum=$(sha256sum < "$tmp" | cut -d' ' -f1)
if ! out=$({
    echo "# What make install put here; make uninstall removes it (a folder only when empty)."
    echo "file $sum $target"
    if [ -n "$link" ]; then echo "link $link"; fi
    printf '%s' "$made" | sed 's/^/folder /'
} 2>&1 > "$record_tmp"); then
    fail "$into: $(reason_of "$out")"
fi

if new_path "$target"; then target_made=$target; fi
try "cannot put $name into '$folder'" mv -f -- "$tmp" "$target"
tmp=
if in_home "$target"; then try "cannot hand '$target' to $owner" chown -- "$owner:" "$target"; fi
if [ -n "$link" ] && new_path "$link"; then
    link_made=$link
    try "cannot link '$link' to '$target'" ln -s -- "$target" "$link"
    if in_home "$link_folder"; then try "cannot hand '$link' to $owner" chown -h -- "$owner:" "$link"; fi
fi
if new_path "$record"; then record_made=$record; fi
try "$into" mv -f -- "$record_tmp" "$record"
record_tmp=
if in_home "$record"; then try "cannot hand '$record' to $owner" chown -- "$owner:" "$record"; fi

# Installed: from here on nothing is taken away.
target_made= link_made= record_made= made_now=
trap - INT TERM HUP EXIT

if [ -n "$variable" ]; then
    echo "Installed $target (the first folder of \$$variable)"
elif [ -n "$system" ]; then
    # Hosts search the lib/vst of /usr/local and /usr by default; another PREFIX's only once
    # they are told of it.
    case $(realpath -m -- "$folder") in
        /usr/local/lib/vst | /usr/lib/vst)
            echo "Installed $target: the system folder Linux VST 2 hosts search (Ardour, Bitwig, REAPER, Renoise, Qtractor, Carla), for every user" ;;
        *)
            echo "Installed $target for every user, in a folder Linux VST 2 hosts search only when told to: add $folder to each host's plug-in folders (in Ardour, its \"Linux VST Path\": Preferences > Plugins > VST)" ;;
    esac
    # A copy in lib/lxvst that install kept (changed since an earlier install put it there,
    # or not install's) stays beside the new one: hosts that search both find two.
    old_copy=$prefix/lib/lxvst/$name
    if [ -e "$old_copy" ]; then
        echo "install: warning: $old_copy is kept, and a host that searches both $prefix/lib/lxvst and $prefix/lib/vst (Ardour does, under /usr/local and /usr) finds Punchwright twice and reports a \"VST-ID conflict\": remove $old_copy, or move it out of the folders hosts search" >&2
    fi
else
    echo "Installed $target, linked from $link: the user folders most Linux VST 2 hosts search"
    echo "Ardour searches no folder of a home: add $link_folder to its \"Linux VST Path\" (Preferences > Plugins > VST)"
fi
echo "Rescan plug-ins in the host to see Punchwright."
