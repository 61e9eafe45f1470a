// The music a run plays: the module --music names, else tundra.xm from the working folder, else
// (no --music, no --mute and no tundra.xm there) the built-in soundtrack, an original module
// made from app/soundtrack/score.py by app/soundtrack/make_xm.py and embedded at build time.
#pragma once

// The built-in soundtrack's title, and the name that messages give it.
extern const char* const kSoundtrackTitle;
extern const char* const kSoundtrackName;

// True when the built-in soundtrack is what ChooseMusic would choose now.
bool BuiltInSoundtrackChosen();

// Sets the music player's options for this run, the song starting at `startSeconds`: the
// options given before (the page's module) unless the command line names a module or mutes.
// When the built-in soundtrack plays, says so in one line with where tundra.xm would go;
// --verbose names a module file that plays. True when the built-in soundtrack was chosen.
bool ChooseMusic(double startSeconds);
