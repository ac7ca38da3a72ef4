#!/usr/bin/env python3
"""Plots the reverb report's data: energy decay curves and octave T30s.

Reads decay-curves.csv and octave-t30.csv from the folder
lanternhall-reverb-report --data wrote them into; writes report.png there.
"""
import csv
import sys
from collections import defaultdict

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def main(folder):
    curves = defaultdict(lambda: ([], []))
    with open(f"{folder}/decay-curves.csv", newline="") as f:
        for row in csv.DictReader(f):
            level = float(row["level_db"])
            if level < -120:
                continue
            times, levels = curves[row["response"]]
            times.append(float(row["time_s"]))
            levels.append(level)
    bands = defaultdict(lambda: ([], []))
    with open(f"{folder}/octave-t30.csv", newline="") as f:
        for row in csv.DictReader(f):
            t30 = float(row["t30_s"])
            if t30 < 0:
                continue
            hz, values = bands[row["response"]]
            hz.append(float(row["band_hz"]))
            values.append(t30)

    figure, (decay, octave) = plt.subplots(1, 2, figsize=(13, 5))
    for name, (times, levels) in sorted(curves.items()):
        decay.plot(times, levels, label=name, linewidth=1)
    decay.set(xlabel="time (s)", ylabel="energy still to come (dB)", title="Energy decay curves", ylim=(-100, 3))
    decay.grid(True, alpha=0.3)
    for name, (hz, values) in sorted(bands.items()):
        octave.semilogx(hz, values, marker="o", label=name)
    octave.set(xlabel="octave band (Hz)", ylabel="T30 (s)", title="T30 per octave")
    octave.set_xticks([125, 250, 500, 1000, 2000, 4000, 8000], ["125", "250", "500", "1k", "2k", "4k", "8k"])
    octave.grid(True, alpha=0.3)
    for axes in (decay, octave):
        if axes.get_legend_handles_labels()[0]:
            axes.legend(fontsize="small")
    figure.tight_layout()
    figure.savefig(f"{folder}/report.png", dpi=100)


if __name__ == "__main__":
    main(sys.argv[1])
