/// <reference types="node" />
// The scanner's side of ADIF reading, through the reader that drives it: tags,
// lengths in any unit or wrong, values holding "<" or whole tags, long values,
// and text given in pieces.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { sessionAdif } from './adif';
import { AdifReader, parseAdif, type ParsedQso } from './adifRead';
import { isTrimSpace } from './adifScan';
import { ONE_QSO_TIME as T, oneQso as qso, sampleLog } from './sampleLog.fixture';

const FIXTURES = new URL('../../../../tests/fixtures/adif/', import.meta.url).pathname;
const fixture = (name: string) => new TextDecoder().decode(readFileSync(FIXTURES + name));

describe('parseAdif', () => {
  it('reads back what the writer wrote, astral characters and "<EOR>" in values included', () => {
    const written = qso({ name: 'Zoë 🎙', qth: 'a<b', comment: 'see <EOR> and <eoh> <b>' });
    const [r, ...rest] = parseAdif(sessionAdif([written, qso({ call: 'W2XYZ' })]));
    expect(rest.map((q) => q.call)).toEqual(['W2XYZ']);
    expect(r).toEqual({
      call: 'K1ABC',
      band: '20m',
      mode: 'FT8',
      timeMs: T,
      grid: 'FN42',
      freqHz: 14_074_000,
      rstSent: '59',
      rstRcvd: '57',
      comment: 'see <EOR> and <eoh> <b>',
      name: 'Zoë 🎙',
      qth: 'a<b',
    });
  });

  it.each([
    // [case, text, calls, a field to check]
    ['mixed-case tags and a type indicator', '<call:4:S>w1aw<Qso_Date:8:D>20240101<eOr>', ['W1AW'], { timeMs: Date.UTC(2024, 0, 1) }],
    ['a length that fits keeps that many characters', '<CALL:3>K1A<EOR>', ['K1A'], {}],
    ['text after a value that is no tag lies between fields', '<CALL:3>K1A 4<EOR>', ['K1A'], {}],
    ['blanks and control characters may follow a value', '<CALL:4>W1AW \t\r\n\u0000\u0085<EOR>', ['W1AW'], {}],
    ['a length that cuts a word keeps that many characters', '<CALL:3>K1AB <EOR>', ['K1A'], {}],
    ['a broken tag after a value lies between fields', '<CALL:4>W1AW xyz < BAND:3>20m <MODE:2>CW <EOR>', ['W1AW'], { band: '', mode: 'CW' }],
    ['a length of 0 is an empty value whatever follows', '<CALL:4>W1AW <NAME:0>Bob <QTH:4>Rome <EOR>', ['W1AW'], { name: '', qth: 'Rome' }],
    ['a value before a malformed tag keeps its length', '<CALL:4>W1AW <QSO_DATE:8>20230301 <NOTES:x>late <TIME_ON:6>081106 <EOR>', ['W1AW'], { timeMs: Date.UTC(2023, 2, 1, 8, 11, 6) }],
    ['no reading counts: the length in characters', '<CALL:4>W1AW <NAME:3>Zoë xx <QTH:1>x <EOR>', ['W1AW'], { name: 'Zoë', qth: 'x' }],
    ['"<" in free text and a broken tag are skipped', 'a < b <CALL:x>zz <CALL:4>W1AW <EOR>', ['W1AW'], {}],
    ['a value shorter than its length at the end of the text', '<CALL:4>W1AW <NAME:40>Al', ['W1AW'], { name: 'Al' }],
    ['length in UTF-8 bytes', '<CALL:4>W1AW <NAME:13>José Ñandú <COMMENT:2>ok <EOR>', ['W1AW'], { name: 'José Ñandú', comment: 'ok' }],
    ['length in characters with an astral character', '<CALL:4>W1AW <NAME:3>A📻B<EOR>', ['W1AW'], { name: 'A📻B' }],
    ['a length too long does not swallow the EOR', '<CALL:4>W1AW <COMMENT:9>hello<EOR><CALL:4>K2AA<EOR>', ['W1AW', 'K2AA'], { comment: 'hello' }],
    ['a length too short keeps that many characters', '<CALL:4>W1AW <NAME:2>John <QTH:3>Rye <EOR>', ['W1AW'], { name: 'Jo', qth: 'Rye' }],
    ['a length beyond the whole text never merges two contacts', '<CALL:4>W1AW <COMMENT:99999999>hi <EOR> <CALL:4>K2AA <EOR>', ['W1AW', 'K2AA'], { comment: 'hi' }],
    ['a length beyond the whole text at the last field', '<CALL:4>W1AW <COMMENT:99999999>hi', ['W1AW'], { comment: 'hi' }],
    ['a value honestly holding "<EOR>" and a tag is read whole', '<CALL:4>W1AW <COMMENT:19>a <EOR><CALL:4>FAKE <EOR>', ['W1AW'], { comment: 'a <EOR><CALL:4>FAKE' }],
    ['where two readings fit and nothing is known, UTF-16 units', '<CALL:4>W1AW <COMMENT:12>€€€€<QTH:1>x<EOR>', ['W1AW'], { comment: '€€€€<QTH:1>x', qth: '' }],
    ['where two readings fit, the unit the file needed before', '<CALL:4>W1AW <NAME:5>José<COMMENT:12>€€€€<QTH:1>x<EOR>', ['W1AW'], { name: 'José', comment: '€€€€', qth: 'x' }],
    ['a far too long length never merges two contacts', '<CALL:4>W1AW <COMMENT:30>hi <EOR> <CALL:4>K2AA <EOR>', ['W1AW', 'K2AA'], { comment: 'hi' }],
  ])('%s', (_, text, calls, check) => {
    const got = parseAdif(text);
    expect(got.map((q) => q.call)).toEqual(calls);
    if (calls.length) expect(got[0]).toMatchObject(check);
  });

  it('keeps the unit a file needed for the records after it', () => {
    const [, k2] = parseAdif('<CALL:4>W1AW <NAME:5>José<EOR><CALL:4>K2AA <COMMENT:12>€€€€<QTH:1>x<EOR>');
    expect(k2).toMatchObject({ call: 'K2AA', comment: '€€€€', qth: 'x' });
  });

  it('never fails on damaged input', () => {
    for (const t of ['', '<', '<CALL:', '<CALL:99999999999999999999>x', '<EOR><EOH><EOR>', '<CALL:4:>W1AW', '\u{1F4FB}<CALL:1>\u{1F4FB}']) {
      expect(() => parseAdif(t)).not.toThrow();
    }
  });
});

describe('parseAdif on files written by other programs', () => {
  it('keeps all five contacts of a file whose comment lengths are too long', () => {
    const got = parseAdif(fixture('logmacster-test-data-bad-lengths.adi'));
    expect(got.map((q) => q.call)).toEqual(['W1TEST', 'VE3ABC', 'JA1XYZ', 'G0TEST', 'PY2ABC']);
    expect(got[0].comment).toBe('Great signal from Boston');
    expect(got.find((q) => q.call === 'PY2ABC')?.qth).toBe('São Paulo');
  });

  it.each([
    // [file, calls, comment of the first contact]
    ['page-written-cyrillic-comment.adi', ['UA3ABC', 'R3XYZ'], 'Спасибо за QSO'],
    ['value-holding-eor-and-call.adi', ['W1AW', 'K2AA'], 'see <EOR><CALL:4>FAKE in my old log'],
    ['nul-bytes-between-fields.adi', ['W1AW', 'K2AA'], ''],
  ])('%s', (name, calls, comment) => {
    const got = parseAdif(fixture(name));
    expect(got.map((q) => q.call)).toEqual(calls);
    expect(got[0].comment).toBe(comment);
    if (name.startsWith('page-written')) expect(got[1].comment).toBe('73! Спасибо за QSO');
    if (name.startsWith('nul')) expect(got.map((q) => q.band)).toEqual(['20m', '40m']);
  });

  it('mends what it can of a deliberately broken file', () => {
    const got = parseAdif(fixture('adif-parser-samples-malformed.adi'));
    expect(got.map((q) => q.call)).toEqual(['DL1ABC', 'K1XYZ', 'EA4AAA', 'OK1CCC']);
    const k1 = got[1];
    expect(k1.timeMs).toBe(Date.UTC(2026, 8, 12, 12, 0, 0));
    expect(got[2]).toMatchObject({ name: 'José Ñandú', comment: 'Accented UTF-8 characters' });
  });
});

describe('parseAdif on a generated log of 100,000 contacts', () => {
  it('gives every contact back exactly as the page wrote it', { timeout: 120_000 }, () => {
    const log = sampleLog(100_000);
    const got = parseAdif(sessionAdif(log));
    expect(got).toHaveLength(log.length);
    const wrong: number[] = [];
    log.forEach((q, i) => {
      const want = {
        call: q.call,
        band: q.band,
        mode: q.mode,
        timeMs: q.timeMs,
        grid: q.grid,
        freqHz: Math.round(q.freqKhz * 1000),
        rstSent: q.rstSent,
        rstRcvd: q.rstRcvd,
        comment: q.comment ?? '',
        name: q.name ?? '',
        qth: q.qth ?? '',
      };
      if (JSON.stringify(got[i]) !== JSON.stringify(want)) wrong.push(i);
    });
    expect(wrong.slice(0, 5).map((i) => [log[i], got[i]])).toEqual([]);
    // The log has what makes reading it hard.
    const comments = new Set(log.map((q) => q.comment));
    expect([...comments].filter((c) => c && /[\u0080-\uffff]/.test(c)).length).toBeGreaterThan(5);
    expect(comments.has('see <EOR><CALL:4>FAKE in my old log')).toBe(true);
  });
});

describe('AdifReader, piece by piece', () => {
  // A small generator of damaged and sound ADIF: lengths right in one unit
  // or wrong, values with blanks, letters outside ASCII, astral characters,
  // "<" and whole tags inside, records with and without EOR, a header or none.
  function randomText(seed: number): string {
    let x = seed * 2654435761 + 1;
    const rnd = (n: number) => {
      x = (Math.imul(x ^ (x >>> 15), 2246822507) + 0x9e3779b9) >>> 0;
      return x % n;
    };
    const pieces = ['a', 'b', ' ', '   ', 'é', '😀', '<', '<eor>', '<b:1>x', '\n', 'Z9', '<x:2>', ' <c:1>'];
    const names = ['CALL', 'comment', 'NAME', 'band', 'mode', 'qso_date', 'TIME_ON', 'APP_X', 'freq', 'country'];
    const units = (v: string) => [v.length, [...v].length, new TextEncoder().encode(v).length];
    let out = rnd(3) === 0 ? 'head <EOH>\n' : '';
    for (let r = 0, records = 1 + rnd(5); r < records; r++) {
      for (let f = 0, fields = 1 + rnd(5); f < fields; f++) {
        let v = '';
        for (let k = 0, parts = rnd(12); k < parts; k++) v += pieces[rnd(pieces.length)];
        if (f === 0 && rnd(4) !== 0) v = 'K' + rnd(99) + v;
        const len = rnd(3) === 0 ? rnd(30) : units(v)[rnd(3)] + (rnd(4) === 0 ? 1 : 0);
        out += `<${f === 0 ? 'CALL' : names[rnd(names.length)]}:${len}>${v}${rnd(2) ? ' ' : ''}`;
      }
      if (rnd(5) !== 0) out += '<EOR>\n';
    }
    return out;
  }

  const read = (text: string, cuts: number[], limit?: number): ParsedQso[] => {
    const reader = new AdifReader(limit);
    const out: ParsedQso[] = [];
    let at = 0;
    for (const c of cuts) {
      out.push(...reader.push(text.slice(at, c)));
      at = c;
    }
    out.push(...reader.push(text.slice(at)), ...reader.end());
    return out;
  };

  it('reads any text in any pieces as it reads it whole, long values passed without being held', () => {
    for (let seed = 1; seed <= 1500; seed++) {
      const text = randomText(seed);
      const whole = parseAdif(text);
      const cuts = [...new Set(Array.from({ length: seed % 7 }, (_, k) => ((seed * 7919 + k * 104729) % (text.length + 1))))].sort((a, b) => a - b);
      expect(read(text, cuts), `seed ${seed}`).toEqual(whole);
      // Every character a piece of its own.
      if (seed % 20 === 0) expect(read(text, Array.from({ length: text.length }, (_, i) => i)), `seed ${seed}`).toEqual(whole);
      // With a limit of a few units, values declared longer are passed, not
      // held: the records come out the same, those over the limit marked.
      for (const limit of [3, 6]) {
        const small = read(text, cuts, limit);
        expect(small.length, `seed ${seed}, limit ${limit}`).toBe(whole.length);
        small.forEach((q, i) => {
          if (q.overLong === undefined) expect(q, `seed ${seed}, limit ${limit}`).toEqual(whole[i]);
          else if (q.overLong !== 'CALL') expect(q.call).toBe(whole[i].call);
        });
      }
    }
  });

  it('marks a record whose value is over the limit, trimmed where the field is, and reads on after it', () => {
    const big = (n: number) => 'y'.repeat(n);
    const text =
      `<CALL:4>K1AA <COMMENT:${8 + 4}>    ${big(8)} <EOR>` +
      `<CALL:4>K2BB <COMMENT:${9}>${big(9)} <EOR>` +
      `<CALL:4>K3CC <BAND:${9}>${big(9)} <EOR>` +
      `<CALL:4>K4DD <QSO_DATE:${40}>${big(40)} <COMMENT:3>end <EOR>` +
      `<CALL:4>K5EE <APP_X:${50}>${big(50)} <EOR>`;
    for (const cuts of [[], [5, 17, 40, 41, 90]]) {
      const got = read(text, cuts, 8).map((q) => [q.call, q.overLong ?? '', q.comment]);
      expect(got).toEqual([
        ['K1AA', '', big(8)],
        ['K2BB', 'COMMENT', expect.any(String)],
        ['K3CC', 'BAND', ''],
        ['K4DD', 'QSO_DATE', 'end'],
        ['K5EE', '', ''],
      ]);
    }
  });

  it('knows the white space that trimming removes', () => {
    for (let c = 0; c < 0x10000; c++) expect(isTrimSpace(c), `U+${c.toString(16)}`).toBe(String.fromCharCode(c).trim() === '');
  });
});
