// What the shell mounts of the settings: the settings area's own pages.
export { AdvancedPage } from './AdvancedPage';
export { DisplayPage } from './DisplayPage';
export { StationPage } from './StationPage';
