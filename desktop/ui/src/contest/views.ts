// What the shell mounts of the contests: the contest dialog.
export { ContestDialog } from './ContestDialog';
