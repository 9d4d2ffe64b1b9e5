#!/usr/bin/env python3
"""Writes the small hand-made vocabulary and configuration files of the
thematic library's unit tests (Windows-1251, CR LF line ends) beside this
script. Run it again after changing the tables below; the outputs are
committed."""

import os

HERE = os.path.dirname(os.path.abspath(__file__))


def write(rel, lines, final_break=True):
    path = os.path.join(HERE, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    text = '\r\n'.join(lines) + ('\r\n' if final_break and lines else '')
    with open(path, 'wb') as f:
        f.write(text.encode('cp1251'))


# id, Russian name, English name, domain, relations ("<id>=<kind><0>":
# 1 broader concept, 2 whole, 5 related, 6 similar).
CONCEPTS = [
    (1, 'ЭКОНОМИКА', 'economy', 1, ''),
    (2, 'БАНК', 'bank', 1, '1=10'),
    (3, 'КРЕДИТ', 'credit', 1, '1=10,2=50'),
    (4, 'ДЕНЬГИ', 'money', 1, '1=10'),
    (5, 'ВАЛЮТА', 'currency', 1, '4=10'),
    (6, 'ПОЛИТИКА', 'politics', 2, ''),
    (7, 'ВЫБОРЫ', 'election', 2, '6=10'),
    (8, 'ПАРЛАМЕНТ', 'parliament', 2, '6=10'),
    (9, 'ЗАКОН', 'law', 2, '8=50'),
    (10, 'ГОСУДАРСТВО', 'state', 2, '6=50'),
    (11, 'РОССИЯ', 'Russia', 4, '10=10'),
    (12, 'МОСКВА', 'Moscow', 4, '11=20'),
    (13, 'ГЕРМАНИЯ', 'Germany', 4, '10=10'),
    (14, 'БЕРЛИН', 'Berlin', 4, '13=20'),
    (15, 'КОМПЬЮТЕР', 'computer', 3, ''),
    (16, 'ПРОГРАММА', 'program', 3, '15=50'),
    (17, 'СЕТЬ', 'network', 3, '15=50'),
    (18, 'ИНТЕРНЕТ', 'Internet', 3, '17=10,17=60'),
    (19, 'БАНКОВСКИЙ КРЕДИТ', 'bank credit', 1, '3=10,2=50'),
    (20, 'ЦЕНТРАЛЬНЫЙ БАНК', 'central bank', 1, '2=10,10=20,1=123'),
]

# TEDets line, TextEntr line, TEWords line (None: beyond the end of TEWords).
ENTRIES = [
    ('1!1@n', 'ЭКОНОМИКА', 'экономика'),
    ('2!2@n', 'БАНК', 'банк'),
    ('3!3@n', 'КРЕДИТ', 'кредит'),
    ('4!4@n', 'ДЕНЬГИ', 'деньги'),
    ('5!5@n', 'ВАЛЮТА', 'валюта'),
    ('6!6@n', 'ПОЛИТИКА', 'политика'),
    ('7!7@n', 'ВЫБОРЫ', 'выборы'),
    ('8!8@n', 'ПАРЛАМЕНТ', 'парламент'),
    ('-5!1@n', 'ПРОПУСК', 'пропуск'),
    ('9!9@n', 'ЗАКОН', 'закон'),
    ('x!1@n', 'ПРОПУСК', 'пропуск'),
    ('10!10@n', 'ГОСУДАРСТВО', 'государство'),
    ('11!11@n', 'РОССИЯ', 'Россия'),
    ('без знака', 'ПРОПУСК', 'пропуск'),
    ('12!12@n', 'МОСКВА', 'Москва'),
    ('13!13@n', 'ГЕРМАНИЯ', 'Германия'),
    ('14!14@n', 'БЕРЛИН', 'Берлин'),
    ('15!15@n', 'КОМПЬЮТЕР', 'компьютер'),
    ('16!16@n', 'ПРОГРАММА', 'программа'),
    ('17!15,17@a', 'СЕТЬ', 'сеть'),
    ('18!18@n', 'ИНТЕРНЕТ', 'интернет'),
    ('19!19@n', 'БАНКОВСКИЙ КРЕДИТ', 'банковский кредит'),
    ('20!20@n', 'ЦЕНТРАЛЬНЫЙ БАНК', None),
    ('21!4@n', 'ДЕНЕЖНЫЙ СРЕДСТВО', None),
    (' 22 !11@n', 'РФ', None),
]

E_ENTRIES = [
    ('101!15@n', 'COMPUTER'),
    ('102!18@n', 'INTERNET'),
    ('103!2@n', 'BANK'),
]

# Rubricator key lines ("R<rubricator>:<id>") with their detail lines.
RUBRICS = [
    ('R1:10', 'ECO Экономика', 'ECO Economy'),
    ('R1:20', 'POL Политика', 'POL Politics'),
    ('X', 'мусор', 'junk'),
    ('R1:30', 'GEO География', 'GEO Geography'),
    ('', 'пусто', 'empty'),
    ('R1:40', 'IT Информатика', 'IT Computing'),
    ('R1:50', 'FIN Финансы', 'FIN Finance'),
    ('R1:60', 'BANKPOL Банковская политика', 'BANKPOL Banking policy'),
    ('R1:10', 'ECO2 Другое', 'ECO2 Other'),
    ('R2:100', 'RU Россия', 'RU Russia'),
    ('R2:200', 'DE Германия', 'DE Germany'),
    ('R2:300', 'БЕЗПРОБЕЛА', 'NOBLANK'),
]
HOSTS = [('R1:10', '50'), ('R1:99', '1'), ('R1:10', '20')]
FORMULAS = [('R1:60', '50&20')]
CONCEPT_RUBRICS = [
    ('R1:1', '10'), ('R1:2', '50'), ('R1:3', '50'), ('R1:4', '50'), ('R1:5', '50'), ('R1:19', '50'),
    ('R1:20', '50'), ('R1:6', '20'), ('R1:7', '20'), ('R1:8', '20'), ('R1:9', '20'), ('R1:11', '30'),
    ('R1:12', '30'), ('R1:13', '30'), ('R1:14', '30'), ('R1:15', '40'), ('R1:16', '40'), ('R1:17', '40'),
    ('R1:18', '40'), ('R2:11', '100'), ('R2:12', '100'), ('R2:13', '200'), ('R2:14', '200'),
    ('R9:1', '1'),
]
CONJUNCTS = [('R1:50', '60'), ('R1:20', '60')]
MARKS = [('R1:50', '2,3'), ('R1:77', '1')]


def vocabulary(folder):
    write(folder + '/Concepts.lst', [str(c[0]) for c in CONCEPTS])
    write(folder + '/ConcStrs.lst', [c[1] for c in CONCEPTS])
    write(folder + '/E_ConcStrs.lst', [c[2] for c in CONCEPTS])
    write(folder + '/ConcDoms.lst', [str(c[3]) for c in CONCEPTS])
    write(folder + '/RelRel.lst', [c[4] for c in CONCEPTS])
    write(folder + '/TEDets.lst', [e[0] for e in ENTRIES])
    write(folder + '/TextEntr.lst', [e[1] for e in ENTRIES])
    write(folder + '/TEWords.lst', [e[2] for e in ENTRIES if e[2] is not None])
    write(folder + '/E_TEDets.lst', [e[0] for e in E_ENTRIES])
    write(folder + '/E_TextEntr.lst', [e[1] for e in E_ENTRIES])
    # No E_TEWords.lst: the English entries carry empty word texts.
    pairs = {
        'RNamInds': [r[0] for r in RUBRICS], 'RNamDets': [r[1] for r in RUBRICS],
        'E_RNamDets': [r[2] for r in RUBRICS],
        'RubrIds': [h[0] for h in HOSTS], 'RubHosts': [h[1] for h in HOSTS],
        'RCjInds': [f[0] for f in FORMULAS], 'RCjDets': [f[1] for f in FORMULAS],
        'ConjInds': [c[0] for c in CONCEPT_RUBRICS], 'ConjDets': [c[1] for c in CONCEPT_RUBRICS],
        'CRubInds': [c[0] for c in CONJUNCTS], 'CRubDets': [c[1] for c in CONJUNCTS],
        'RMarkInds': [m[0] for m in MARKS], 'RMarkDets': [m[1] for m in MARKS],
    }
    for name, lines in pairs.items():
        write(folder + '/' + name + '.lst', lines)


REQUIRED = ['MainFreqFactor=2', 'LocalFreqFactor=1,5', 'StopListParam=3', 'EndOfSent=266', 'Space=32',
            'TextRelBound=2']

CONFIGS = {
    # A full configuration beside its vocabulary.
    'a.cfg': ['ConfigName=A', 'VocsDir=../vocs/', 'Allowed Domains=1,2,3,4', 'Rubricators=2,1', 'LowLimit=0.14', 'LowLimit_2=0.28',
              'RName_1=Темы', 'UpperRubrs=True', 'UpperRubrs_2=false', 'Hierarchy_1=True'] + REQUIRED,
    'b.cfg': ['ConfigName=B', 'VocsDir=../vocs', 'Lang_In=english', 'Lang_Out=E', 'BitMask=TRUE',
              'Allowed Domains=0'] + REQUIRED,
    # Economy and politics only.
    'c.cfg': ['ConfigName=C', 'VocsDir=../vocs', 'Allowed Domains=1,2'] + REQUIRED,
    'same_name.cfg': ['ConfigName=A', 'MjuLimit=3'] + REQUIRED,
    'defaults.cfg': REQUIRED,
    'comma.cfg': ['MjuLimit=0,25', 'MaxAmbigious=0,5', 'MinAmbigious=0.125'] + REQUIRED,
    'bad_mju.cfg': ['ConfigName=BadMju', 'Lang_In=а', 'MjuLimit=много'] + REQUIRED,
    'no_main.cfg': ['ConfigName=NoMain', 'AnnotColor_1=black', 'AnnotColor_2=white', 'AnnotColor_4=lost',
                    'CheckForm=true', 'LocalFreqFactor=1', 'StopListParam=3', 'Rubricators=1',
                    'VocsDir=../vocs'],
    'values.cfg': ['ConfigName=Values', 'MaxSentWithMestSent=0', 'MaxAnno=30%', 'Lang_In=Е', 'Rel=true',
                   'BitMask=true', 'Allowed Domains=8,2', 'NoJunction Domain="5",3', 'maxmaincenter=0.9',
                   'MaxMainCenter=0.1', 'AddHeaderInAnnotation=FALSE', 'MestLems=ОН,"ОНА",ОНИ',
                   'BadSentBeg=^Итак^', 'BadSentBeg=^^', 'BadSentEnd=без знаков', 'badsentposl=^нет^',
                   'BadSentPosl=^Далее^', 'StopList=True', 'StopListFile=stop.txt', 'VocsType=AliaseWork',
                   'VocsPassPhrase=QbRtYuIoPa', 'KeyWordConc=keys.txt', 'ResPolysIni=/etc/polys.ini', 'ResPolysDLL=libtrivane.so',
                   'ResPolysDic=thes', 'PostRubrFile=rules.txt', 'PostRubrFile_7=/r7.txt',
                   'Rubricators=7,3', 'ABZ_POS_INCREMENT= 12 '] + REQUIRED,
    'bad_anno.cfg': ['MaxAnno=много', 'MaxSentWithMestSent=много', 'VocsType=AliaseLoadIndex'] + REQUIRED,
    'no_stop.cfg': ['ConfigName=NoStop', 'StopList=True', 'StopListFile=missing.txt', 'VocsDir=../vocs']
                   + REQUIRED,
}


def main():
    vocabulary('vocs')
    for name, lines in CONFIGS.items():
        write('cfg/' + name, lines)
    write('cfg/stop.txt', ['17', '3', '9'])
    write('cfg/keys.txt', ['ЯБЛОКО', 'АРБУЗ'])


if __name__ == '__main__':
    main()
