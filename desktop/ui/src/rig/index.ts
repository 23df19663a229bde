// The radio's public surface: the band plan, the serial kinds, the reports
// and the radio's modes.
export { bandPlan, serialKinds } from './plan';
export { defaultReport, rigLinkLost, rigModeToOpMode } from './radio';
