"""The data files of the az lexicon that give a form's readings, read once
for the tools that look forms up (the fact vocabulary's lemmas, the lemma
scorer's peer)."""

import json
import os

import convert_lexicon as cl


class AzData:
    """The data files of the az lexicon that give a form's readings: the tag
    table, the paradigms with their suffixes and prefixes, the word
    automaton."""

    def __init__(self, folder):
        self.tags = json.load(open(os.path.join(folder, 'gramtab-opencorpora-int.json'),
                                   encoding='utf-8'))
        self.suffixes = json.load(open(os.path.join(folder, 'suffixes.json'), encoding='utf-8'))
        meta = dict(json.load(open(os.path.join(folder, 'meta.json'), encoding='utf-8')))
        self.prefixes = meta['compile_options']['paradigm_prefixes']
        self.paradigms = cl.load_paradigms(os.path.join(folder, 'paradigms.array'))
        self.units, self.guide = cl.load_dawg(os.path.join(folder, 'words.dawg'))
