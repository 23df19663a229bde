import { describe, expect, it } from 'vitest';
import { END_SHOWN_MS, FIRST_SHOWN_MS, isShownTime, utcDate, utcDateTime, utcSeconds, utcTime } from './time';

describe('the texts of a stored time', () => {
  it.each<[string, number, string, string]>([
    ['1970', 0, '1970-01-01 00:00', '00:00:00'],
    ['a contact', Date.UTC(2026, 2, 1, 14, 5, 37, 250), '2026-03-01 14:05', '14:05:37'],
    ['a moment before 1970', -1, '1969-12-31 23:59', '23:59:59'],
    ['the first instant of the year 0000', FIRST_SHOWN_MS, '0000-01-01 00:00', '00:00:00'],
    ['the last instant of the year 9999', END_SHOWN_MS - 1, '9999-12-31 23:59', '23:59:59'],
    // Not shown: the year 10000 and beyond, the years before 0000, past the dates of the engine, no number
    ['the year 10000', END_SHOWN_MS, '', ''],
    ['before the year 0000', FIRST_SHOWN_MS - 1, '', ''],
    ['the last date of the engine', 8.64e15, '', ''],
    ['the first date of the engine', -8.64e15, '', ''],
    ['one past the dates of the engine', 8640000000000001, '', ''],
    ['the largest 64-bit integer, as JSON brings it', JSON.parse('9223372036854775807'), '', ''],
    ['the smallest 64-bit integer', JSON.parse('-9223372036854775808'), '', ''],
    ['not a number', NaN, '', ''],
    ['infinity', Infinity, '', ''],
  ])('%s', (_, ms, dateTime, seconds) => {
    expect([utcDateTime(ms), utcDate(ms), utcTime(ms), utcSeconds(ms), isShownTime(ms)]).toEqual([
      dateTime,
      dateTime.slice(0, 10),
      dateTime.slice(11),
      seconds,
      dateTime !== '',
    ]);
  });
});
