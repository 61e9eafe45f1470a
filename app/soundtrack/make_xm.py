#!/usr/bin/env python3
"""Writes the show's built-in soundtrack, an XM module, from score.py.

    python3 app/soundtrack/make_xm.py OUT.xm

Every instrument is synthesized here (additive, FM, Karplus-Strong and noise, into 16-bit
samples with loops and volume envelopes); the notes come from score.py. Python 3's standard
library only, and no randomness but a seeded generator of our own, so the same source writes the
same bytes.
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import score  # noqa: E402

TAU = 2.0 * math.pi
ROWS_PER_BAR = 16
SPEED = 6            # ticks a row; a row lasts SPEED * 2.5 / BPM seconds
KEY_OFF = 97
FX_PAN, FX_BPM, FX_GLOBAL_VOLUME = 0x08, 0x0F, 0x10
GLOBAL_VOLUME = 64   # of 64: sets the mix's level (peak and loudness are tested)


class Noise:
    """xorshift32: the same sequence on every machine."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.state = x
        return x / 2147483648.0 - 1.0  # -1 .. 1


# ---- instruments ------------------------------------------------------------------------------

def normalize(wave, peak=0.95):
    top = max(abs(v) for v in wave) or 1.0
    return [v * peak / top for v in wave]


def kick(rate=22050):
    out, phase, noise = [], 0.0, Noise(0x1234567)
    for n in range(int(0.45 * rate)):
        t = n / rate
        phase += TAU * (44.0 + 120.0 * math.exp(-t / 0.03)) / rate
        body = math.sin(phase) * math.exp(-t / 0.2)
        click = noise.next() * math.exp(-t / 0.002) * 0.4
        out.append(math.tanh(1.6 * (body + click)))
    return normalize(out)


def snare(rate=22050):
    out, noise, low = [], Noise(0x2468ACE), 0.0
    for n in range(int(0.3 * rate)):
        t = n / rate
        tone = (math.sin(TAU * 185.0 * t) + 0.5 * math.sin(TAU * 330.0 * t)) * math.exp(-t / 0.05)
        white = noise.next()
        low += 0.35 * (white - low)         # a one-pole low pass, then its high-pass rest
        band = white - low + 0.3 * low
        out.append(0.7 * tone + band * math.exp(-t / 0.09))
    return normalize(out)


def hat(rate=44100):
    out, noise, a, b = [], Noise(0x13579BD), 0.0, 0.0
    for n in range(int(0.09 * rate)):
        t = n / rate
        white = noise.next()
        high = white - a                    # twice differenced: the top octaves
        a = white
        higher = high - b
        b = high
        out.append(higher * math.exp(-t / 0.022))
    return normalize(out)


def crash(rate=22050):
    out, noise, a = [], Noise(0xBADC0DE), 0.0
    partials = [(531.0, 0.0), (797.0, 1.0), (1211.0, 2.0), (1563.0, 0.5), (2389.0, 1.5)]
    for n in range(int(1.4 * rate)):
        t = n / rate
        white = noise.next()
        high = white - a
        a = white
        metal = sum(1.0 if math.sin(TAU * f * t + p) > 0 else -1.0 for f, p in partials) / len(partials)
        out.append((0.8 * high + 0.35 * metal) * math.exp(-t / 0.45) * min(1.0, t / 0.002))
    return normalize(out, 0.9)


def cycles(rate, period, seconds, spectrum):
    """A tone of `period` samples whose harmonics' amplitudes spectrum(h, t) may change with
    time t (seconds), one whole cycle at a time; the last cycle is the loop."""
    table = [math.sin(TAU * i / period) for i in range(period)]
    count = max(1, int(seconds * rate / period))
    out = []
    for c in range(count + 1):
        t = c * period / rate
        amps = spectrum(t)
        for n in range(period):
            out.append(sum(a * table[(h * n) % period] for h, a in amps))
    return out, count * period, period


def lowpass_gain(f, cutoff, resonance=0.0):
    g = 1.0 / math.sqrt(1.0 + (f / cutoff) ** 4)
    return g + resonance * math.exp(-((f - cutoff) / (0.25 * cutoff)) ** 2)


def bass(rate=22050, period=400):
    f0 = rate / period

    def spectrum(t):
        sweep = max(0.0, math.exp(-t / 0.07) - math.exp(-0.35 / 0.07))
        cutoff = 320.0 + 1600.0 * sweep
        amps = [(1, 0.3)]  # a sub under the saw
        for h in range(1, 60):
            if h * f0 > 6000:
                break
            amps.append((h, lowpass_gain(h * f0, cutoff, 0.6) / h))
        return amps
    wave, loop_start, loop_length = cycles(rate, period, 0.35, spectrum)
    return normalize(wave), loop_start, loop_length, f0


def lead(rate=44100, period=200):
    f0 = rate / period

    def spectrum(t):
        cutoff = 2600.0 + 4000.0 * max(0.0, math.exp(-t / 0.08) - math.exp(-0.2 / 0.08))
        amps = []
        for h in range(1, 60):
            if h * f0 > 9000:
                break
            pulse = math.sin(math.pi * h * 0.3) / h  # a 30 % pulse
            amps.append((h, (pulse + 0.35 / h) * lowpass_gain(h * f0, cutoff, 0.3)))
        return amps
    wave, loop_start, loop_length = cycles(rate, period, 0.2, spectrum)
    return normalize(wave), loop_start, loop_length, f0


def flute(rate=44100, period=200):
    f0 = rate / period
    amps = [(1, 1.0), (2, 0.22), (3, 0.12), (4, 0.04), (5, 0.02)]
    wave, loop_start, loop_length = cycles(rate, period, 0.0, lambda t: amps)
    return normalize(wave), loop_start, loop_length, f0


def pad(rate=22050, length=16384, cycles_per_loop=163):
    """Three detuned band-limited saws that each fit whole cycles into the loop, so it loops
    seamlessly; gently low-passed, with phases from the seeded generator."""
    table = [math.sin(TAU * i / length) for i in range(length)]
    noise = Noise(0xFACADE)
    parts = []
    for k in (cycles_per_loop - 1, cycles_per_loop, cycles_per_loop + 1):
        f = k * rate / length
        h = 1
        while h * k < length // 2 and h * f < 4500:
            amp = lowpass_gain(h * f, 1400.0) / h
            parts.append((h * k, amp, int((noise.next() + 1.0) * 0.5 * length)))
            h += 1
    out = [0.0] * length
    for step, amp, offset in parts:
        for n in range(length):
            out[n] += amp * table[(step * n + offset) % length]
    return normalize(out, 0.9), 0, length, cycles_per_loop * rate / length


def pluck(rate=22050, period=50):
    """Karplus-Strong: a burst of soft noise circulating through an averaging delay line."""
    noise = Noise(0x5EED)
    line, low = [], 0.0
    for _ in range(period):
        low += 0.6 * (noise.next() - low)
        line.append(low)
    out = []
    for n in range(int(0.6 * rate)):
        i = n % period
        v = line[i]
        out.append(v)
        line[i] = 0.996 * 0.5 * (v + line[(i + 1) % period])
    return normalize(out), None, None, rate / (period - 0.5)  # the average delays half a sample less


def bell(rate=22050, f=440.0):
    """Two-operator FM, a tine over a soft body, the brightness falling away."""
    out = []
    for n in range(int(1.1 * rate)):
        t = n / rate
        index = 1.8 * math.exp(-t / 0.2) + 0.4
        body = math.sin(TAU * f * t + index * math.sin(TAU * f * t))
        tine = math.sin(TAU * 4.0 * f * t) * 0.25 * math.exp(-t / 0.06)
        out.append((body + tine) * math.exp(-t / 0.55) * min(1.0, t / 0.003))
    return normalize(out), None, None, f


def tuning(rate, pitch):
    """Relative note and finetune that make note C-4 sound at 261.63 Hz for a sample that sounds
    `pitch` Hz when played at `rate` (pitch None: C-4 plays the sample at its own rate)."""
    semitones = 12.0 * math.log2(rate / 8363.0)
    if pitch is not None:
        semitones += 12.0 * math.log2(261.6256 / pitch)
    steps = round(semitones * 128)
    relative, fine = divmod(steps, 128)
    if fine >= 64:
        relative, fine = relative + 1, fine - 128
    return relative, fine


def instrument(name, wave, rate, pitch, loop=None, pan=128, volume=64, envelope=None,
               sustain=None, fadeout=0, vibrato=(0, 0, 0, 0)):
    relative, fine = tuning(rate, pitch)
    return {
        'name': name, 'data': [max(-32768, min(32767, round(v * 32767))) for v in wave],
        'loop': loop, 'pan': pan, 'volume': volume, 'relative': relative, 'finetune': fine,
        'envelope': envelope, 'sustain': sustain, 'fadeout': fadeout, 'vibrato': vibrato,
    }


def make_instruments():
    kit = {}
    kit['kick'] = instrument('kick', kick(), 22050, None)
    kit['snare'] = instrument('snare', snare(), 22050, None)
    kit['hat'] = instrument('hat', hat(), 44100, None, pan=160)
    kit['crash'] = instrument('crash', crash(), 22050, None, pan=100)
    wave, start, length, f0 = bass()
    kit['bass'] = instrument('bass', wave, 22050, f0, (start, length),
                             envelope=[(0, 64), (8, 52), (30, 46)], sustain=2, fadeout=3000)
    wave, start, length, f0 = lead()
    kit['lead'] = instrument('lead', wave, 44100, f0, (start, length),
                             envelope=[(0, 64), (10, 50)], sustain=1, fadeout=1200, vibrato=(0, 24, 3, 12))
    wave, start, length, f0 = flute()
    kit['flute'] = instrument('flute', wave, 44100, f0, (start, length),
                              envelope=[(0, 0), (4, 64), (20, 54)], sustain=2, fadeout=1000,
                              vibrato=(0, 30, 4, 10))
    wave, start, length, f0 = pad()
    kit['pad'] = instrument('pad', wave, 22050, f0, (start, length),
                            envelope=[(0, 0), (32, 64), (80, 56)], sustain=2, fadeout=800)
    wave, _, _, f0 = pluck()
    kit['pluck'] = instrument('pluck', wave, 22050, f0)
    wave, _, _, f0 = bell()
    kit['bell'] = instrument('bell', wave, 22050, f0)
    return kit


# ---- the arrangement --------------------------------------------------------------------------

NOTE_NAMES = {'C': 0, 'D': 2, 'E': 4, 'F': 5, 'G': 7, 'A': 9, 'B': 11}
QUALITIES = {'': (0, 4, 7), 'm': (0, 3, 7), '7': (0, 4, 7, 10), 'm7': (0, 3, 7, 10), 'maj7': (0, 4, 7, 11)}

# Channels, and their places left to right (0 .. 255).
CHANNELS = ['kick', 'snare', 'hat', 'crash', 'bass', 'pad1', 'pad2', 'pad3', 'arp', 'lead', 'echo', 'control']
PAN = {'kick': 128, 'snare': 140, 'hat': 170, 'crash': 100, 'bass': 128, 'pad1': 56, 'pad2': 128,
       'pad3': 200, 'arp': 84, 'lead': 150, 'echo': 90}
# Volumes of 64 at full strength, and each section's share of it.
LEVEL = {'kick': 64, 'snare': 56, 'hat': 30, 'crash': 40, 'bass': 64, 'pad': 34, 'arp': 36, 'lead': 56,
         'echo': 22, 'bell': 60, 'flute': 56}


def midi(name):
    """MIDI number of a note name such as 'C#5'."""
    pitch = NOTE_NAMES[name[0]]
    rest = name[1:]
    while rest and rest[0] in '#b':
        pitch += 1 if rest[0] == '#' else -1
        rest = rest[1:]
    return pitch + 12 * (int(rest) + 1)


def chord(name):
    """(root pitch class, intervals) of a chord name such as 'F#m7'."""
    root, rest = NOTE_NAMES[name[0]], name[1:]
    if rest[:1] in ('#', 'b'):
        root += 1 if rest[0] == '#' else -1
        rest = rest[1:]
    return root % 12, QUALITIES[rest]


def voice(chord_name, previous):
    """Three pad notes for the chord, moving as little as they can from `previous`."""
    root, intervals = chord(chord_name)
    tones = [(root + i) % 12 for i in (intervals[1:] if len(intervals) == 4 else intervals)]
    best = None
    for low in range(55, 68):
        if low % 12 not in tones:
            continue
        notes = [low]
        for tone in tones:
            if tone == low % 12:
                continue
            notes.append(low + (tone - low) % 12)
        notes.sort()
        cost = sum(abs(a - b) for a, b in zip(notes, previous)) if previous else abs(notes[1] - 62)
        if best is None or cost < best[0]:
            best = (cost, notes)
    return best[1]


def bass_note(chord_name, token):
    root, intervals = chord(chord_name)
    low = 28 + (root - 4) % 12  # E1 .. D#2
    offset = {'1': 0, '3': intervals[1], '5': 7, '8': 12, '7': intervals[3] if len(intervals) == 4 else 10}
    return low + offset[token]


def tokens(bar):
    """The row tokens of a line bar, with the transposition a 'T+n' prefix asks for."""
    words = bar.split()
    shift = 0
    if words and words[0].startswith('T'):
        shift = int(words[0][1:])
        words = words[1:]
    return words, shift


class Track:
    """One channel's cells by global row: row -> [note, instrument, volume, effect, parameter]."""

    def __init__(self):
        self.cells = {}

    def put(self, row, note=None, inst=None, volume=None, effect=None, param=None):
        cell = self.cells.setdefault(row, [None] * 5)
        for i, v in enumerate((note, inst, volume, effect, param)):
            if v is not None:
                cell[i] = v


# The players count a tick in whole samples: 48 kHz players (and libopenmpt's own reckoning of
# the length) take floor(120000 / BPM) samples, a 44.1 kHz player round(110250 / BPM).
def row_seconds(bpm, rate=48000):
    ticks = 120000 // bpm if rate == 48000 else round(110250 / bpm)
    return SPEED * ticks / rate


SCENE_STARTS = [0.0, 36.0, 66.0, 109.0, 139.0, 10930 / 60]


def plan_tempo(section, start, end, rate=48000):
    """The section's tempo changes, [(row, BPM)], and the time it ends: its own tempo, and the
    last rows a touch faster or slower so that it ends at `end` to the millisecond (never before:
    the scene's first frame falls into the next section's first row)."""
    bpm = section['bpm']
    rows = section['bars'] * ROWS_PER_BAR + section.get('extra_rows', 0)
    best = None
    for k in range(0, ROWS_PER_BAR + 1):
        for other in range(bpm - 12, bpm + 13):
            t = start + (rows - k) * row_seconds(bpm, rate) + k * row_seconds(other, rate)
            error = t - end
            if error < 0.0002 or (k == 0 and other != bpm):
                continue
            if best is None or error < best[0] - 1e-9:
                best = (error, k, other, t)
    _, k, other, t = best
    changes = [(0, bpm)] + ([(rows - k, other)] if k else [])
    return changes, t


def arrange(instrument_numbers):
    tracks = {name: Track() for name in CHANNELS}
    bar_rows = []  # (first global row, rows) of every bar
    section_orders = []
    row = 0

    def note(track, at, pitch, inst, volume):
        tracks[track].put(at, pitch - 11, instrument_numbers[inst], 0x10 + max(0, min(64, round(volume * mix))),
                          FX_PAN, PAN[track])

    clock = 0.0
    for number, section in enumerate(score.SECTIONS):
        section_orders.append(len(bar_rows))
        changes, clock = plan_tempo(section, clock, SCENE_STARTS[number + 1])
        for at, bpm in changes:
            tracks['control'].put(row + at, effect=FX_BPM, param=bpm)
        if number == 0:
            tracks['hat'].put(row, effect=FX_GLOBAL_VOLUME, param=GLOBAL_VOLUME)
        bars, extra = section['bars'], section.get('extra_rows', 0)
        mix = section.get('mix', 1.0)
        parts = section['parts']
        previous_pad, previous_chord = None, None
        for bar in range(bars):
            start = row
            length = ROWS_PER_BAR + (extra if bar == bars - 1 else 0)
            bar_rows.append((start, length))
            name = section['chords'][bar]
            # Drums.
            for part in ('kick', 'snare', 'hat', 'crash'):
                figure = parts[part][bar]
                if figure == '.':
                    continue
                for i, hit in enumerate(score.DRUMS[part][figure]):
                    if hit != '.':
                        level = min(64, LEVEL[part] * mix * (1.0 if hit == 'x' else 0.55))
                        tracks[part].put(start + i, 49, instrument_numbers[part], 0x10 + round(level))
            # Bass.
            figure = parts['bass'][bar]
            if figure != '.':
                for i, token in enumerate(score.BASS[figure].split()):
                    if token == '.':
                        continue
                    if token == '^':
                        tracks['bass'].put(start + i, KEY_OFF)
                        continue
                    degree, _, vol = token.partition(':')
                    note('bass', start + i, bass_note(name, degree), 'bass', float(vol) if vol else LEVEL['bass'])
            # Pad: a new chord is struck, the same one held.
            voicing = voice(name, previous_pad)
            if parts['pad'][bar] != '.' and (name != previous_chord or bar == 0):
                for k, pitch in enumerate(voicing):
                    note('pad%d' % (k + 1), start, pitch, 'pad', LEVEL['pad'])
            previous_pad, previous_chord = voicing, name
            # Arpeggio over the pad's notes and the lowest an octave up.
            figure = parts['arp'][bar]
            if figure != '.':
                arp_tones = voicing + [voicing[0] + 12]
                inst = section.get('arp_instrument', 'pluck')
                for i, token in enumerate(score.ARPS[figure].split()):
                    if token != '.':
                        accent = 1.0 if i % 4 == 0 else 0.8
                        note('arp', start + i, arp_tones[int(token)] + (12 if inst == 'pluck' else 0), inst,
                             LEVEL['arp'] * accent)
            # The lead, and its echo three rows later on the other side.
            lines = section.get('lead') or section.get('bell')
            inst = 'bell' if 'bell' in section else section.get('lead_instrument', 'lead')
            words, shift = tokens(lines[bar])
            for i, word in enumerate(words):
                if word == '.':
                    continue
                if word == '^':
                    tracks['lead'].put(start + i, KEY_OFF)
                    if section.get('echo', 'bell' in section):
                        tracks['echo'].put(start + i + 3, KEY_OFF)
                    continue
                pitch, _, vol = word.partition(':')
                level = float(vol) if vol else LEVEL[inst]
                note('lead', start + i, midi(pitch) + shift, inst, level)
                if section.get('echo', 'bell' in section):
                    note('echo', start + i + 3, midi(pitch) + shift, inst, level * LEVEL['echo'] / LEVEL['lead'])
            row += length
        if section.get('final'):
            # The last chord fades out with the show: everything is let go after its first beat.
            last = bar_rows[-1][0]
            for name in ('bass', 'pad1', 'pad2', 'pad3'):
                tracks[name].put(last + 4, KEY_OFF)
    return tracks, bar_rows, section_orders, row


# ---- the XM file ------------------------------------------------------------------------------

def pack_pattern(tracks, start, rows):
    data = bytearray()
    for r in range(start, start + rows):
        for name in CHANNELS:
            cell = tracks[name].cells.get(r, [None] * 5)
            mask = 0
            for bit, value in enumerate(cell):
                if value is not None:
                    mask |= 1 << bit
            data.append(0x80 | mask)
            for value in cell:
                if value is not None:
                    data.append(value)
    return bytes(data)


def sample_bytes(values):
    out, previous = bytearray(), 0
    for v in values:
        out += struct.pack('<h', ((v - previous + 32768) & 0xFFFF) - 32768)
        previous = v
    return bytes(out)


def instrument_bytes(inst):
    data = inst['data']
    header = bytearray()
    header += struct.pack('<I', 263)
    header += inst['name'].encode('ascii').ljust(22, b'\0')
    header += struct.pack('<BHI', 0, 1, 40)
    header += bytes(96)  # every note plays sample 0
    points = inst['envelope'] or []
    envelope = bytearray()
    for x, y in points:
        envelope += struct.pack('<HH', x, y)
    header += envelope.ljust(48, b'\0') + bytes(48)
    vib_type, sweep, depth, rate = inst['vibrato']
    volume_type = (1 | (2 if inst['sustain'] is not None else 0)) if points else 0
    header += struct.pack('<BBBBBBBBBBBBBB', len(points), 0, inst['sustain'] or 0, 0, 0, 0, 0, 0,
                          volume_type, 0, vib_type, sweep, depth, rate)
    header += struct.pack('<H', inst['fadeout']) + bytes(22)
    assert len(header) == 263
    loop_start, loop_length = inst['loop'] or (0, 0)
    sample = struct.pack('<III', 2 * len(data), 2 * loop_start, 2 * loop_length)
    sample += struct.pack('<BbBBbB', inst['volume'], inst['finetune'], 0x10 | (1 if inst['loop'] else 0),
                          inst['pan'], inst['relative'], 0)
    sample += inst['name'].encode('ascii').ljust(22, b'\0')
    return bytes(header) + sample + sample_bytes(data)


def build():
    kit = make_instruments()
    order_of_instruments = ['kick', 'snare', 'hat', 'crash', 'bass', 'pad', 'pluck', 'lead', 'bell', 'flute']
    numbers = {name: i + 1 for i, name in enumerate(order_of_instruments)}
    tracks, bar_rows, _, _ = arrange(numbers)
    patterns, orders = [], []
    for start, rows in bar_rows:
        packed = (rows, pack_pattern(tracks, start, rows))
        if packed not in patterns:
            patterns.append(packed)
        orders.append(patterns.index(packed))
    assert len(orders) <= 256 and len(patterns) <= 256

    out = bytearray()
    out += b'Extended Module: ' + score.TITLE.encode('ascii').ljust(20, b'\0') + b'\x1a'
    out += b'tundra make_xm.py'.ljust(20, b'\0')
    out += struct.pack('<HIHHHHHHHH', 0x0104, 276, len(orders), 0, len(CHANNELS), len(patterns),
                       len(order_of_instruments), 1, SPEED, score.SECTIONS[0]['bpm'])
    out += bytes(orders).ljust(256, b'\0')
    for rows, data in patterns:
        out += struct.pack('<IBHH', 9, 0, rows, len(data)) + data
    for name in order_of_instruments:
        out += instrument_bytes(kit[name])
    return bytes(out)


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: make_xm.py OUT.xm')
    data = build()
    target = sys.argv[1]
    temporary = target + '.tmp'
    with open(temporary, 'wb') as f:
        f.write(data)
    os.replace(temporary, target)


if __name__ == '__main__':
    main()
