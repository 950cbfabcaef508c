// `keycheck` against smsim.
