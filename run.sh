#!/bin/bash
/tmp/probe/probe "$@" 2>/tmp/probe/err &
P=$!
sleep 4
xwininfo -root -tree | grep Probe
import -window root /tmp/probe/full.png; convert /tmp/probe/full.png -crop 320x220+90+90 +repage /tmp/probe/shot.png
xdotool mousemove 375 128 click 1
sleep 1
wait $P; echo exit $?
grep -v "dbus\|portal\|pw.conf\|Spi\|max threads\|^$" /tmp/probe/err
