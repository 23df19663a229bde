// The log's public surface: the import, the list's rows, the worked-before
// maps and the country cell with its flag.
export { IMPORT_BATCH, importAdifRecords, importAdifText, ImportStopped, type AdifPieceReader, type ImportContext, type ImportResult } from './importAdif';
export { logFileRecords, readerInWorker } from './readerWorker';
export { rowOfDto, stationGrid } from './logList';
export { absorbWorked, badgeFlags, badgesFor, type BandsMap, emptyWorkedMaps, entriesSince, isEmptyObject, isNeeded, plainOf, withEntries, workedEntities, type WorkedMap, type WorkedMaps } from './worked';
export { CountryCell } from './CountryCell';
