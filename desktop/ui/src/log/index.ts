// The log's public surface: ADIF, bands, countries and their flag cell,
// grids, the import, the list's rows and the worked-before maps.
export {
  adifContactFields,
  adifDateTime,
  adifField,
  adifHeader,
  adifModeFields,
  adifRecordOf,
  parseAdif,
  type AdifFieldPair,
  type SessionQso,
} from '../domain/adif';
export { bandEdges, bandOf, defaultReport, defaultReports } from '../domain/bands';
export { entityCentreOf, entityOf, prefixMap } from '../domain/entities';
export { formatDistance, gridDistanceKm, gridToLatLon, type LatLon, pointBearing, pointDistanceKm } from '../domain/grid';
export { FIELD_LIMIT, IMPORT_BATCH, importAdifText, type ImportResult } from './importAdif';
export { isInstant, rowOfDto, stationGrid, utcDate } from './logList';
export { absorbWorked, badgeFlags, badgesFor, type BandsMap, emptyWorkedMaps, entriesSince, isEmptyObject, isNeeded, plainOf, withEntries, workedEntities, type WorkedMap, type WorkedMaps } from './worked';
export { CountryCell } from './CountryCell';
