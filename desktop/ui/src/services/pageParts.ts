// The parts of the Online services page that other areas provide, put in by
// their slots when they load.
import type { ComponentType } from 'react';

/** Groups other areas show on this page after the lookup (the DX-cluster nodes). */
export const servicesPageParts: { AfterLookup: ComponentType | null } = { AfterLookup: null };
