#!/bin/sh
# Installs the built plug-in where Linux VST 2 hosts look for it and says where; with
# --uninstall, removes what an install put there.
#
#   scripts/install-plugin.sh [--prefix DIR] build/Punchwright.so
#   scripts/install-plugin.sh --uninstall [--prefix DIR] build/Punchwright.so
#
# The folder: the first of $LXVST_PATH (Ardour reads it before its own list), else the first
# of $VST_PATH (read by most other hosts), each a list split on colons only, so a folder may
# hold spaces. Without either:
#  - run as root itself (not through sudo), for every user: the file goes into
#    DIR/lib/lxvst (DIR is /usr/local unless --prefix names another), a folder Ardour searches
#    by default, with a link to it in DIR/lib/vst, the system folder of the other hosts
#    (Bitwig, REAPER, Renoise, Qtractor, Carla). A link, not a copy: one file to replace or
#    remove, so no host ever loads a stale second copy;
#  - run as a user or through sudo, for that user: the file goes into ~/.vst (the default of
#    Bitwig, REAPER, Renoise, Qtractor and Carla) with a link to it in ~/.lxvst (Carla's), so
#    that every host finds one file. Ardour searches no folder of a home by default, so the
#    script says how to add one.
#
# Through sudo, what it creates inside the user's home (folders, the plug-in, its link and
# record) is handed to that user; a folder that was there before, or anything outside the
# home, keeps its owner.
#
# What it created is recorded beside the plug-in (.Punchwright.so.installed): the plug-in with
# its SHA-256, the link, and each folder it had to make. --uninstall finds the record by the
# same rule as the install (so give it the same LXVST_PATH or VST_PATH) and removes exactly
# those: the plug-in only while it is still the file installed, the link only while it still
# points at it, a folder only when it is empty.
#
# It copies only: the build it installs from is not touched, so a user may install what root
# built.
set -eu

usage='usage: scripts/install-plugin.sh [--uninstall] [--prefix DIR] PLUGIN.so'
mode=install
prefix=/usr/local
while [ $# -gt 1 ]; do
    case $1 in
        --uninstall) mode=uninstall; shift ;;
        --prefix) prefix=${2:?$usage}; shift 2 ;;
        *) break ;;
    esac
done
plugin=${1:?$usage}
name=$(basename "$plugin")
record_name=".$name.installed"
newline='
'

home=$HOME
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
    case $folder in /*) ;; *) folder=$PWD/$folder ;; esac
elif [ -n "$system" ]; then
    folder=$prefix/lib/lxvst
    link_folder=$prefix/lib/vst
else
    folder=$home/.vst
    link_folder=$home/.lxvst
fi
case $folder$link_folder in
    *"$newline"*)
        echo "$mode: the folder '$folder' has a line break in its name, which the install record cannot hold" >&2
        exit 1 ;;
esac
target=$folder/$name
record=$folder/$record_name
link=
if [ -n "$link_folder" ]; then link=$link_folder/$name; fi

if [ "$mode" = uninstall ]; then
    if [ ! -f "$record" ]; then
        if [ -e "$target" ]; then
            echo "uninstall: $target has no install record beside it (it was put there by hand or by an older make install): remove it by hand" >&2
        else
            echo "uninstall: nothing installed in $folder${variable:+ (the first folder of \$$variable)}; give make uninstall the LXVST_PATH or VST_PATH make install had" >&2
        fi
        exit 1
    fi
    # A record names only places install puts things: the plug-in, its link, and the folders
    # down to them. Anything else it may come to name is not install's, and is left alone.
    ours() {
        case $1 in
            file) [ "$2" = "$target" ] ;;
            link) [ -n "$link" ] && [ "$2" = "$link" ] ;;
            folder)
                case $folder/ in "$2"/*) return 0 ;; esac
                case $link_folder/ in "$2"/*) [ -n "$link_folder" ] && return 0 ;; esac
                return 1 ;;
        esac
    }
    recorded_folders=
    while IFS= read -r line; do
        case $line in
            "file "*)
                rest=${line#file }
                sum=${rest%% *}
                path=${rest#* }
                if ! ours file "$path"; then
                    echo "Kept $path: make install puts no plug-in there"
                elif [ -f "$path" ] && [ ! -L "$path" ] &&
                    [ "$(sha256sum < "$path" | cut -d' ' -f1)" = "$sum" ]; then
                    rm -f "$path"
                    echo "Removed $path"
                elif [ -e "$path" ] || [ -L "$path" ]; then
                    echo "Kept $path: it is no longer the file make install put there"
                fi ;;
            "link "*)
                path=${line#link }
                if ! ours link "$path"; then
                    echo "Kept $path: make install puts no link there"
                elif [ -L "$path" ] && [ "$(readlink "$path")" = "$target" ]; then
                    rm -f "$path"
                    echo "Removed $path"
                elif [ -e "$path" ] || [ -L "$path" ]; then
                    echo "Kept $path: it is no longer the link make install put there"
                fi ;;
            "folder "*)
                path=${line#folder }
                if ours folder "$path"; then
                    recorded_folders="$recorded_folders$path$newline"
                else
                    echo "Kept $path/: make install makes no folder there"
                fi ;;
        esac
    done < "$record"
    rm -f "$record"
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

# Folders an earlier install made here stay on the record: they are still install's to remove.
made=
if [ -f "$record" ]; then
    made=$(sed -n 's/^folder //p' "$record")
    if [ -n "$made" ]; then made=$made$newline; fi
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
    mkdir -p -- "$1"
    while [ -n "$missing" ]; do
        one=${missing%%"$newline"*}
        missing=${missing#*"$newline"}
        case $newline$made in *"$newline$one$newline"*) ;; *) made="$made$one$newline" ;; esac
        if in_home "$one"; then chown -- "$owner:" "$one"; fi
        if [ -n "$system" ] && [ -z "$variable" ]; then chmod 755 "$one"; fi
    done
}

make_folder "$folder"
if [ -n "$link_folder" ]; then make_folder "$link_folder"; fi

# The plug-in goes in under a temporary name and is renamed into place, so that a host
# scanning meanwhile never loads half a file.
# The temporary files are made new (mktemp), so that nothing already in the folder, a link
# above all, is written through.
tmp=$(mktemp "$folder/.$name.install-XXXXXX")
cp -- "$plugin" "$tmp"
chmod 755 "$tmp"
mv -f -- "$tmp" "$target"
if in_home "$target"; then chown -- "$owner:" "$target"; fi
if [ -n "$link" ]; then
    ln -sfn -- "$target" "$link"
    if in_home "$link_folder"; then chown -h -- "$owner:" "$link"; fi
fi

record_tmp=$(mktemp "$folder/$record_name.XXXXXX")
chmod 644 "$record_tmp"
{
    echo "# What make install put here; make uninstall removes it (a folder only when empty)."
    echo "file $(sha256sum < "$target" | cut -d' ' -f1) $target"
    if [ -n "$link" ]; then echo "link $link"; fi
    printf '%s' "$made" | sed 's/^/folder /'
} > "$record_tmp"
mv -f -- "$record_tmp" "$record"
if in_home "$record"; then chown -- "$owner:" "$record"; fi

if [ -n "$variable" ]; then
    echo "Installed $target (the first folder of \$$variable)"
elif [ -n "$system" ]; then
    echo "Installed $target, linked from $link: the system folders Linux VST 2 hosts search, for every user (Ardour the first, most others the second)"
else
    echo "Installed $target, linked from $link: the user folders most Linux VST 2 hosts search"
    echo "Ardour searches no folder of a home: add $link_folder to its path (Preferences > Plugins > VST, \"Linux VST Path\"), or start it with LXVST_PATH=$link_folder in its environment"
fi
echo "Rescan plug-ins in the host to see Punchwright."
