// The log's public surface: ADIF, bands, countries and their flag cell,
// grids, the import, the list's rows and the worked-before maps.
export {
  adifContactFields,
  adifDateTime,
  adifField,
  adifHeader,
  adifModeFields,
  adifRecordOf,
  FIELD_LIMIT,
  parseAdif,
  type AdifFieldPair,
  type SessionQso,
} from './adif';
export { bandEdges, bandOf, defaultReport, defaultReports } from './bands';
export { entityCentreOf, entityOf, prefixMap } from './entities';
export { formatDistance, gridDistanceKm, gridToLatLon, type LatLon, pointBearing, pointDistanceKm } from './grid';
export { IMPORT_BATCH, importAdifRecords, importAdifText, ImportStopped, type AdifPieceReader, type ImportContext, type ImportResult } from './importAdif';
export { logFileRecords, readerInWorker } from './readerWorker';
export { rowOfDto, stationGrid, utcDate } from './logList';
export { absorbWorked, badgeFlags, badgesFor, type BandsMap, emptyWorkedMaps, entriesSince, isEmptyObject, isNeeded, plainOf, withEntries, workedEntities, type WorkedMap, type WorkedMaps } from './worked';
export { CountryCell } from './CountryCell';
