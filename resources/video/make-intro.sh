#!/bin/sh
# Makes resources/intro.mp4, the landing screen's hero video: four seconds of GStreamer's test
# pattern sliding sideways, 640x360 at 25 frames a second, MPEG-4 video in an MP4 file, no sound.
# The installed plugins encode no H.264; MPEG-4 part 2 plays everywhere GStreamer's libav
# decoders are installed. Needs gst-launch-1.0 (gstreamer1.0-tools) and gstreamer1.0-libav.
set -eu
out=${1:-"$(dirname "$0")/../intro.mp4"}
gst-launch-1.0 -q \
  videotestsrc num-buffers=100 pattern=smpte horizontal-speed=4 \
  ! video/x-raw,width=640,height=360,framerate=25/1 \
  ! videoconvert ! avenc_mpeg4 bitrate=200000 \
  ! mp4mux faststart=true ! filesink location="$out"
