// What the shell mounts of the radio: the Radio settings page and the two strips.
export { RadioPage } from './RadioPage';
export { NowStrip, RigStrip } from './strips';
