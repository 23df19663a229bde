// What the shell mounts of the online services: the Online services settings page.
export { ServicesPage } from './ServicesPage';
