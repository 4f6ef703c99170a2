#!/bin/sh
# Makes resources/intro.mp4, the landing screen's hero video: four seconds of GStreamer's colour
# bars sliding sideways, 480x270 at 15 frames a second, no sound.
#
# The codec is Motion JPEG in the ISO base media (QuickTime-flavoured MP4) container: the
# installed plugins encode no H.264, and their MPEG-4 part 2 encoder writes frames without
# timestamps, which leaves the muxed file with a zero duration. JPEG frames keep their timestamps
# and decode with gstreamer1.0-plugins-good alone. Needs gst-launch-1.0 (gstreamer1.0-tools).
set -eu
out=${1:-"$(dirname "$0")/../intro.mp4"}
gst-launch-1.0 -q \
  videotestsrc num-buffers=60 pattern=smpte75 horizontal-speed=6 \
  ! video/x-raw,width=480,height=270,framerate=15/1 \
  ! videoconvert ! jpegenc quality=50 \
  ! qtmux faststart=true ! filesink location="$out"
