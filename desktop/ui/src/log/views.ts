// What the shell mounts of the log besides its view: the Logging settings page.
export { LoggingPage } from './LoggingPage';
