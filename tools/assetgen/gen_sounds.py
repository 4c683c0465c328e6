"""Sounds: two seamless background loops and seven effects, synthesised with sox, encoded with lame.

Loops are built from whole bars whose notes all end inside the loop (every note fades out before
the bar line and the loop starts and ends on silence at the sample level), so playing the file
over and over has no click or gap. Effects are short plucked/bell tones with soft attacks.
"""

import os
import shutil
import subprocess
import tempfile

import common as c

RATE = 44100


def sox(*args):
    subprocess.run(["sox", *map(str, args)], check=True, stderr=subprocess.PIPE)


def note_freq(name):
    names = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}
    base = names[name[0]]
    i = 1
    if len(name) > 2 or (len(name) == 2 and not name[1].isdigit()):
        base += 1 if name[1] == "#" else -1
        i = 2
    octave = int(name[i:])
    return 440.0 * 2 ** ((base + (octave - 4) * 12) / 12)


def tone(path, freq, dur, wave="sine", gain=-12, attack=0.01, release=None, harmonics=()):
    """One note with an envelope that reaches silence inside `dur`."""
    release = dur - attack if release is None else release
    parts = [f"{wave} {freq:.3f}"]
    for mult, _ in harmonics:
        parts.append(f"{wave} {freq * mult:.3f}")
    synth = ["synth", f"{dur}"]
    for p in parts:
        synth += p.split()
    args = ["-n", "-r", RATE, "-c", "1", "-b", "16", path, *synth]
    if harmonics:
        # mix the harmonics down (remix averages the generated channels)
        n = 1 + len(harmonics)
        args = ["-n", "-r", RATE, "-c", str(n), "-b", "16", path, *synth, "remix", "-"]
    args += ["fade", "q", f"{attack}", f"{dur}", f"{release}", "gain", f"{gain}"]
    sox(*args)


def mix(out, inputs, norm=-3):
    if len(inputs) == 1:
        sox(inputs[0], out, "gain", "-n", norm)
    else:
        sox("-m", *inputs, out, "gain", "-n", norm)


def pad_to(path, out, start, total):
    """Place a sound at `start` seconds inside a silent stretch of `total` seconds."""
    sox(path, out, "pad", f"{start}", "0", "trim", "0", f"{total}")


def sequence(tmp, events, total, name):
    """events: (start, file). Returns a mixed file of `total` seconds."""
    placed = []
    for i, (start, f) in enumerate(events):
        p = os.path.join(tmp, f"{name}_ev{i}.wav")
        pad_to(f, p, start, total)
        placed.append(p)
    out = os.path.join(tmp, f"{name}.wav")
    # sox -m has a limit on open files in practice; mix in groups
    while len(placed) > 1:
        nxt = []
        for j in range(0, len(placed), 24):
            grp = placed[j:j + 24]
            if len(grp) == 1:
                nxt.append(grp[0])
                continue
            m = os.path.join(tmp, f"{name}_m{len(placed)}_{j}.wav")
            sox("-m", "-v", "1", *sum([[g] for g in grp], []), m)
            nxt.append(m)
        placed = nxt
    shutil.copy(placed[0], out)
    return out


def music_loop(tmp, name, bpm, chords, melody, bars_repeat, bass_wave="triangle"):
    """A loop of chord pads, bass, arpeggio and a melody; all notes end before the loop end."""
    beat = 60.0 / bpm
    bar = 4 * beat
    total = bar * len(chords) * bars_repeat
    cache = {}

    def note(n, dur, wave, gain, attack, harm=()):
        key = (n, round(dur, 4), wave, gain, attack, harm)
        if key not in cache:
            p = os.path.join(tmp, f"{name}_n{len(cache)}.wav")
            tone(p, note_freq(n), dur, wave, gain, attack, harmonics=harm)
            cache[key] = p
        return cache[key]

    events = []
    for rep in range(bars_repeat):
        for bi, ch in enumerate(chords):
            t0 = (rep * len(chords) + bi) * bar
            # pad: chord tones held for the bar, soft attack
            for n in ch[1:]:
                events.append((t0, note(n, bar * 0.96, "sine", -20, 0.12)))
            # bass on beats 1 and 3
            events.append((t0, note(ch[0], beat * 1.8, bass_wave, -13, 0.01)))
            events.append((t0 + 2 * beat, note(ch[0], beat * 1.8, bass_wave, -15, 0.01)))
            # arpeggio in eighths over the chord tones
            arp = ch[1:] + [ch[2]]
            for k in range(8):
                n = arp[k % len(arp)]
                hi = n[:-1] + str(int(n[-1]) + 1)
                events.append((t0 + k * beat / 2, note(hi, beat * 0.45, "triangle", -24, 0.005)))
    # melody: (bar index, beat offset, note, length in beats); repeated each pass
    for rep in range(bars_repeat):
        for bi, off, n, ln in melody:
            t = (rep * len(chords) + bi) * bar + off * beat
            events.append((t, note(n, ln * beat * 0.95, "sine", -14, 0.01,
                                   harm=((2.0, 0), (3.0, 0)))))
    raw = sequence(tmp, events, total, name)
    # circular reverb: the tail that rings past the loop end is folded onto the loop start,
    # so the end flows into the beginning exactly as into a next bar
    wet = os.path.join(tmp, f"{name}_wet.wav")
    sox(raw, wet, "gain", "-n", "-6", "pad", "0", "3", "lowpass", "6000", "reverb", "20", "50", "60")
    body = os.path.join(tmp, f"{name}_body.wav")
    tail = os.path.join(tmp, f"{name}_tail.wav")
    sox(wet, body, "trim", "0", f"{total}")
    sox(wet, tail, "trim", f"{total}", "3", "pad", "0", f"{max(0.0, total - 3)}")
    out = os.path.join(tmp, f"{name}_final.wav")
    sox("-m", "-v", "1", body, "-v", "1", tail, out, "trim", "0", f"{total}", "gain", "-n", "-3")
    return out, total


def effect(tmp, name, notes, wave="sine", gain=-6, harm=((2.0, 0),), reverb=True):
    """notes: (start, note, dur)."""
    total = max(s + d for s, _, d in notes) + 0.05
    evs = []
    for i, (s, n, d) in enumerate(notes):
        p = os.path.join(tmp, f"{name}_{i}.wav")
        tone(p, note_freq(n), d, wave, -8, 0.004, harmonics=harm)
        evs.append((s, p))
    raw = sequence(tmp, evs, total, name)
    out = os.path.join(tmp, f"{name}_fx.wav")
    extra = ["reverb", "25", "50", "40"] if reverb else []
    sox(raw, out, *extra, "gain", "-n", gain, "fade", "t", "0.002", f"{total + 0.1}", "0.05")
    return out


def encode(wav, rel, loop=False):
    path = os.path.join(c.RES, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    # loops: 44.1 kHz stereo at 128 kbit/s; effects: mono at 96 kbit/s
    src = wav
    if loop:
        st = wav[:-4] + "_st.wav"
        sox(wav, "-c", "2", st)
        src = st
    # lame writes its encoder delay and padding into the LAME header, which gapless decoders
    # use to loop the music without a gap
    subprocess.run(["lame", "--quiet", "-b", "128" if loop else "96", "--resample", "44.1",
                    "--noreplaygain", src, path], check=True)
    return path


def generate():
    tmp = tempfile.mkdtemp(prefix="mivo_snd_")
    out = []
    try:
        # lobby: relaxed, warm, 100 bpm, I-vi-IV-V in C, 8 bars x 2 = 38.4 s
        lobby_chords = [["C2", "C4", "E4", "G4"], ["A1", "A3", "C4", "E4"],
                        ["F1", "F3", "A3", "C4"], ["G1", "G3", "B3", "D4"],
                        ["C2", "C4", "E4", "G4"], ["A1", "A3", "C4", "E4"],
                        ["D2", "D4", "F4", "A4"], ["G1", "G3", "B3", "D4"]]
        lobby_mel = [(0, 0, "E5", 1.5), (0, 2, "G5", 1), (0, 3, "E5", 1), (1, 0, "C5", 2),
                     (1, 2, "E5", 2), (2, 0, "F5", 1.5), (2, 2, "A5", 1), (2, 3, "G5", 1),
                     (3, 0, "D5", 3), (4, 0, "E5", 1), (4, 1, "G5", 1), (4, 2, "C6", 2),
                     (5, 0, "A5", 2), (5, 2, "E5", 2), (6, 0, "F5", 1), (6, 1, "A5", 1),
                     (6, 2, "D5", 2), (7, 0, "G5", 2), (7, 2, "B4", 1.5)]
        wav, total = music_loop(tmp, "bg_main", 100, lobby_chords, lobby_mel, 2)
        out.append(encode(wav, "sound/bg_main.mp3", loop=True))
        # match: brisk, 132 bpm, in A minor: Am-F-C-G, 4 bars x 4 = 29.1 s
        game_chords = [["A1", "A3", "C4", "E4"], ["F1", "F3", "A3", "C4"],
                       ["C2", "C4", "E4", "G4"], ["G1", "G3", "B3", "D4"]]
        game_mel = [(0, 0, "A5", 0.5), (0, 0.5, "C6", 0.5), (0, 1, "E6", 1), (0, 2, "D6", 0.5),
                    (0, 2.5, "C6", 0.5), (0, 3, "B5", 1), (1, 0, "A5", 1.5), (1, 2, "C6", 1),
                    (1, 3, "A5", 1), (2, 0, "G5", 0.5), (2, 0.5, "A5", 0.5), (2, 1, "C6", 1),
                    (2, 2, "E6", 1), (2, 3, "D6", 1), (3, 0, "B5", 2), (3, 2, "D6", 1.5)]
        wav, total = music_loop(tmp, "bg_game", 132, game_chords, game_mel, 4, "square")
        out.append(encode(wav, "sound/bg_game.mp3", loop=True))

        fx = {
            "e_btnClicked": ([(0, "E6", 0.09)], "sine", -5),
            "e_selected": ([(0, "A5", 0.07), (0.05, "E6", 0.1)], "triangle", -6),
            "e_clear": ([(0, "C6", 0.12), (0.06, "E6", 0.12), (0.12, "G6", 0.18)], "sine", -4),
            "e_matchSuccess": ([(0, "G5", 0.16), (0.12, "C6", 0.16), (0.24, "E6", 0.16),
                                (0.36, "G6", 0.5)], "triangle", -4),
            "e_win": ([(0, "C5", 0.18), (0.15, "E5", 0.18), (0.3, "G5", 0.18), (0.45, "C6", 0.7),
                       (0.45, "E6", 0.7), (0.45, "G5", 0.7)], "triangle", -3),
            "e_fail": ([(0, "G4", 0.3), (0.26, "F#4", 0.3), (0.52, "F4", 0.3),
                        (0.78, "E4", 0.8)], "sine", -4),
            "e_fanye": ([(0, "D6", 0.06), (0.04, "A6", 0.08)], "sine", -8),
        }
        for name, (notes, wave, gain) in fx.items():
            wav = effect(tmp, name, notes, wave, gain)
            out.append(encode(wav, f"sound/{name}.mp3"))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return out


if __name__ == "__main__":
    for p in generate():
        print(p)
