// The contests' public surface: the running session.
export { runningContest } from './sessions';
