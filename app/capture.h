// Headless captures of the show: a video file with its music, and a contact sheet.
#pragma once

// --render PATH.mp4|PATH.mkv: frames --from to --to at 60 frames a second with the music from the
// same moment; stops cleanly on SIGINT or SIGTERM. Returns the process exit code.
int RunVideoCapture();
// --render PATH.m4a: the music alone for frames --from to --to (800 samples a frame), the same
// sound a video of those frames carries. Returns the exit code.
int RunSoundCapture();
// The writer's settings for --size, --quality and --verbose; with or without sound.
struct VideoSettings;
VideoSettings CaptureVideoSettings(bool sound);
// --contact-sheet PATH.png: one small labelled picture every --every frames. Returns the exit code.
int RunContactSheet();
