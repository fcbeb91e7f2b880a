// The component framework for the settings and welcome pages, and the style
// of their switch control.
import './switch.css';

export * from 'lit';
