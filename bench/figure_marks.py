# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""The mark each figure make bench prints carries beside its target, so a
figure read alone says whether it holds."""


def at_most(value, target):
    return "met" if value <= target else "MISSED"


def at_least(value, target):
    return "met" if value >= target else "MISSED"
