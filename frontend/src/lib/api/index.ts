// The command client: every page reaches the back end through this module.
export { call_command, check_database_damage, DAMAGE_WARNING } from './call';
export { customSchemeUrl, imageSrcFor, previewPageUrl } from './schemes';
export * from './commands.gen';
export * from './wrappers';
