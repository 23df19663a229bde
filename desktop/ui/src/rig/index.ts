// The radio's public surface: the band plan, the serial kinds, the link's
// state and the radio's modes.
export { bandPlan, serialKinds } from './plan';
export { rigLinkLost, rigModeToOpMode } from './radio';
