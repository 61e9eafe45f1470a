# The score of "Polar Night", the show's built-in soundtrack: five sections, one a scene.
# make_xm.py turns it into an XM module; nothing else is read.
#
# Time is counted in rows, sixteen a bar (a row is a sixteenth note), six ticks a row. A bar line
# string holds one token a row, separated by spaces:
#   .      nothing new (a note sounds on)
#   ^      key off (the note fades by its instrument's release)
#   E5     a note (C-0 .. B-7; # for sharps), E5:40 at volume 40 of 64
# Bass lines count from the bar's chord instead: 1 (root), 3 (third), 5 (fifth), 8 (the root an
# octave up), 7 (the seventh, minor unless the chord says maj7); "1:48" sets the volume too.
# Drum lines are one character a row: x loud, o soft, . nothing.
# A section's `parts` lay its parts out bar by bar: one character a bar, naming a bar of that
# part's patterns below ('.' rests). `mix` scales a section's volumes (1 when not given).

TITLE = 'Polar Night'

# One bar of each drum or accompaniment figure, by name.
DRUMS = {
    'kick': {
        'f': 'x...x...x...x...',   # four on the floor
        'd': 'x...x...x...x.x.',   # with a push into the next bar
        'h': 'x.......o.......',   # half time
        'e': 'x...............',   # the one
    },
    'snare': {
        'b': '....x.......x...',   # backbeat
        'g': '....x.......x..o',   # with a ghost note
        'f': '....x.......x.ox',   # a short fill at a phrase's end
        'r': 'o.o.o.o.x.x.xxxx',   # roll into the next section
        'c': '........x.......',   # half time
        'q': 'oooooooxxxxxxxxx',   # the long roll of a lead-in bar
    },
    'hat': {
        'e': 'x.o.x.o.x.o.x.o.',   # eighths
        's': 'xoooxoooxoooxooo',   # sixteenths
        'o': '..x...x...x...x.',   # off-beats
        'l': 'o.......o.......',   # a light tick
    },
    'crash': {
        'x': 'x...............',
    },
}

# Arpeggio figures: chord-tone indices (0 = lowest tone of the voiced chord), one a row.
ARPS = {
    'u': '0 1 2 3 0 1 2 3 0 1 2 3 0 1 2 3',
    'w': '0 2 1 3 2 1 3 2 0 2 1 3 2 1 3 2',
    'e': '0 . 1 . 2 . 3 . 2 . 1 . 0 . 2 .',   # eighths
    'q': '0 . . . 2 . . . 1 . . . 3 . . .',   # quarters
}

# Bass figures, counted from each bar's chord.
BASS = {
    'w': '1 . . . . . . . . . . . . . . .',
    'h': '1 . . . . . . . 5 . . . . . . .',
    'p': '1 . . 1 . . 1 . . . 8 . 5 . . .',
    'e': '1 . 8 . 1 . 8 . 1 . 8 . 5 . 8 .',
    'd': '1 1 8 1 1 8 1 1 1 1 8 1 5 1 8 1',   # driving sixteenths
    'c': '1 . . . . . . . 5 . . . 8 . . .',
    'z': '1 . . . . . . . . . . . . . . .',
}

# The lead's motif: eight bars over i - VI - III - VII in A minor. It comes back transposed in
# B minor, as bells in the calm section, and answered in the close.
MOTIF_A = [
    'A4 . C5 . E5 . . . D5 . C5 . D5 . E5 .',
    'F5 . . . E5 . . . C5 . . . A4 . . .',
    'G4 . C5 . E5 . . . D5 . C5 . D5 . G5 .',
    'E5 . . . D5 . . . B4 . . . G4 . . .',
    'A4 . C5 . E5 . . . D5 . C5 . D5 . E5 .',
    'A5 . . . G5 . F5 . E5 . . . C5 . . .',
    'E5 . D5 . C5 . D5 . E5 . . . G5 . . .',
    'D5 . . . . . B4 . . . . . ^ . . .',
]
# Its answer in the cube cloud: the same rhythm cell, climbing over the Andalusian cadence.
MOTIF_B = [
    'E5 . . E5 . . D5 . C5 . . . A4 . . .',
    'D5 . . D5 . . C5 . B4 . . . G4 . . .',
    'C5 . . C5 . . B4 . A4 . . . F4 . . .',
    'G#4 . . . B4 . . . E5 . . . ^ . . .',
    'E5 . . E5 . . D5 . C5 . . . A4 . C5 .',
    'D5 . . D5 . . C5 . B4 . . . G4 . B4 .',
    'C5 . . C5 . . B4 . A4 . . . C5 . F5 .',
    'E5 . . . . . D5 . B4 . . . G#4 . . .',
]
# The close in D major: the motif's rise (1 3 5, step down, step up) made warm.
MOTIF_C = [
    'D5 . F#5 . A5 . . . G5 . F#5 . G5 . A5 .',
    'A5 . . . G5 . . . E5 . . . C#5 . . .',
    'B4 . D5 . F#5 . . . E5 . D5 . E5 . F#5 .',
    'G5 . . . F#5 . . . D5 . . . B4 . . .',
    'D5 . F#5 . A5 . . . G5 . F#5 . G5 . A5 .',
    'B5 . . . A5 . . . E5 . . . C#5 . . .',
    'B4 . D5 . F#5 . . . E5 . D5 . B4 . D5 .',
    'E5 . . . . . . . C#5 . . . . . . .',
]
REST = '. . . . . . . . . . . . . . . .'


def transpose(bars, semitones):
    """The bars with every note moved by `semitones` (make_xm.py reads them)."""
    return [('T%+d ' % semitones) + bar for bar in bars]


SECTIONS = [
    {   # 0.0 - 36.0 s, the vortex: the pad alone, then the bass and the arpeggio, then the drums
        # and the motif. 120 BPM, 18 bars, A minor.
        'name': 'vortex',
        'bpm': 120,
        'bars': 18,
        'chords': ['Am', 'Am'] + ['Am', 'F', 'C', 'G'] * 4,
        'parts': {
            'kick':  '..........ffffffd.',
            'snare': '..........bbbbbbbr',
            'hat':   '......ooooeeeeeeee',
            'crash': '..........x.......',
            'bass':  '..wwwwhhhhppppppp.',
            'arp':   '..qqqqeeeeuuuuuuuu',
            'pad':   'pppppppppppppppppp',
        },
        'lead': [REST] * 10 + MOTIF_A,
        'echo': True,
    },
    {   # 36.0 - 66.0 s, the cube cloud: everything plays; 128 BPM, 16 bars, A minor, the
        # Andalusian cadence under the answer, then the motif again over i - VI - III - VII.
        'name': 'cube cloud',
        'bpm': 128,
        'bars': 16,
        'chords': ['Am', 'G', 'F', 'E'] * 2 + ['Am', 'F', 'C', 'G'] * 2,
        'parts': {
            'kick':  'fffffffdffffffde',
            'snare': 'bbbfbbbgbbbfbbbr',
            'hat':   'ssssssssssssssss',
            'crash': 'x.......x.......',
            'bass':  'eeeeeeeeeeeeeeep',
            'arp':   'wwwwwwwwuuuuuuuu',
            'pad':   'pppppppppppppppp',
        },
        'lead': MOTIF_B + MOTIF_A,
        'echo': True,
    },
    {   # 66.0 - 109.0 s, the text spiral: calm, 90 BPM, 16 bars and a breath of two rows, C major
        # with sevenths; the motif as bells, half-time drums.
        'name': 'text spiral',
        'bpm': 90,
        'bars': 16,
        'extra_rows': 2,
        'chords': ['Fmaj7', 'Em7', 'Dm7', 'Cmaj7'] * 2 + ['Fmaj7', 'G', 'Em7', 'Am7', 'Dm7', 'G', 'C', 'C'],
        'parts': {
            'kick':  '....hhhhhhhhhhhe',
            'snare': '........ccccccc.',
            'hat':   '..llllllllllllll',
            'crash': '................',
            'bass':  'wwwwccccccccccwz',
            'arp':   'qqqqeeeeeeeeeeqq',
            'pad':   'pppppppppppppppp',
        },
        'bell': [REST] * 4 + MOTIF_A + [REST] * 4,
        'mix': 0.9,
        'arp_instrument': 'bell',
    },
    {   # 109.0 - 139.0 s, the cube sea: driving, 136 BPM, a lead-in bar and 16 bars, B minor,
        # sixteenth-note bass, the motif a whole step up.
        'name': 'cube sea',
        'bpm': 136,
        'bars': 17,
        'chords': ['Bm'] + ['Bm', 'G', 'D', 'A'] * 4,
        'parts': {
            'kick':  'effffffffffffffff',
            'snare': 'qbbbfbbbgbbbfbbbr',
            'hat':   '.ssssssssssssssss',
            'crash': '.x.......x.......',
            'bass':  'zdddddddddddddddd',
            'arp':   '.uuuuuuuuwwwwwwww',
            'pad':   'ppppppppppppppppp',
        },
        'lead': [REST] + transpose(MOTIF_A, 2) + transpose(MOTIF_A, 2),
        'echo': True,
    },
    {   # 139.0 - 182.17 s, the greetings: a warm close, 90 BPM, 16 bars and three rows, D major,
        # ending on the tonic as the show ends.
        'name': 'greetings',
        'bpm': 90,
        'bars': 16,
        'extra_rows': 3,
        'chords': ['D', 'A', 'Bm', 'G'] * 2 + ['D', 'A', 'Bm', 'G', 'Em7', 'G', 'A', 'D'],
        'parts': {
            'kick':  'hhhhhhhhhhhhhhe.',
            'snare': '....cccccccccc..',
            'hat':   'eeeeeeeeeeeeee..',
            'crash': 'x.......x......x',
            'bass':  'ccccccccccccccwz',
            'arp':   'eeeeeeeeeeeeeeq.',
            'pad':   'pppppppppppppppp',
        },
        'lead': MOTIF_C + MOTIF_C[:6] + ['E5 . . . F#5 . . . G5 . . . E5 . . .', 'D5 . . . . . . . . . . . ^ . . .'],
        'lead_instrument': 'flute',
        'mix': 0.85,
        'echo': True,
        'final': True,
    },
]
