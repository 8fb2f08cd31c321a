import { z } from '../lib/zod';
import type { GroupInput } from '../lib/records';

export interface GroupFormValues {
  name: string;
  color: string;
}

export const DEFAULT_GROUP_COLOR = '#22D3EE';
const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;

export const isHexColor = (value: string): boolean => HEX_COLOR.test(value.trim());

export const groupFormSchema = z
  .object({
    name: z
      .string()
      .transform((v) => v.trim())
      .refine((v) => v !== '', 'Group name is required.')
      .refine((v) => [...v].length <= 60, 'Group name is too long.'),
    color: z
      .string()
      .transform((v) => v.trim())
      .refine((v) => v === '' || HEX_COLOR.test(v), 'Color must be a six-digit hex like #22D3EE.'),
  })
  .transform((values): GroupInput => ({ name: values.name, color: values.color === '' ? null : values.color }));
