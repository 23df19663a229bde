// The interface kit every view is built from.
export { Switch, SettingRow, SwitchRow, TextRow, ParsedField, NumberRow, SelectRow, SliderRow } from './rows';
export { NumberField } from './NumberField';
export { Select, type SelectOption } from './Select';
export { Segmented, Tag, Card, PopoutButton, type Tone } from './parts';
export { Modal } from './Modal';
export { enterEscape } from './keys';
export { isPanel, popoutLabel, popoutPanel, popoutPanels, PopoutOpener, PRODUCT, type PanelId } from './popout';
